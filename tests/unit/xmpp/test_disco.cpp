// Service discovery against a scripted server on a memory transport: every IQ
// the client writes is answered from a table keyed by kind, address and node.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/written.h"
#include "xmpp/disco.h"
#include "xmpp/stanza.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;

using testing::J;

// Every string in the list has to be finished XML already, since the pieces are joined without
// escaping. An empty list still gives a query element, which the client reads as a valid answer
// with no children. An empty payload is a different thing: it leaves the result without a query
// and is a decode error.
std::string Items(const std::vector<std::string>& items) {
  std::string out = "<query xmlns='http://jabber.org/protocol/disco#items'>";
  for (const auto& item : items) out += item;
  return out + "</query>";
}

// The node attribute is written only when node is non-empty, so Item("pubsub.example.com") and
// Item("pubsub.example.com", "a") describe two different items to the walk. Both values go between
// single quotes unescaped, so they must not contain a quote, an ampersand or an angle bracket.
std::string Item(std::string_view jid, std::string_view node = "") {
  std::string out = "<item jid='" + std::string(jid) + "'";
  if (!node.empty()) out += " node='" + std::string(node) + "'";
  return out + "/>";
}

// What the scripted server answers to one query.
struct Answer {
  std::string type = "result";  // "result", "error", or "end" to close the stream instead
  std::string payload;
};

// The server side. The responder runs on the session's owner thread, the
// test reads `asked` from its own: both under mu.
struct DiscoServer {
  std::mutex mu;
  std::map<std::string, Answer> answers;  // "info example.com", "items pubsub.example.com#node"
  // Answers keys that `answers` lacks, when set.
  std::function<std::optional<Answer>(const std::string& key)> generate;
  std::vector<std::string> asked;         // keys in the order the client asked

  // Returns a copy made under the lock, so a test can compare the list while the owner thread is
  // still able to append to it. Respond takes the same non-recursive mutex, so a caller must not
  // hold mu here.
  std::vector<std::string> Asked() {
    std::lock_guard lock(mu);
    return asked;
  }

  // Turns one written chunk into at most one reaction: parse it, build the key, look the answer up
  // under mu, then write the reply or the stream end to the wire with mu released.
  void Respond(zelltest::MemoryWire& wire, std::string_view chunk) {
    auto stanza = testing::TryParseWritten(chunk);
    // Anything other than an iq of type get is dropped without being recorded or answered. A query
    // that ended up here would leave the client waiting until its context expires.
    if (!stanza || stanza->Root().Name() != "iq" || stanza->Root().Attr("type") != "get") return;
    auto iq = stanza->Root();
    auto children = iq.Children();
    if (children.size() != 1 || children[0].Name() != "query") return;
    const auto ns = children[0].Namespace();
    // This must produce exactly the string the tests pass to Answer(). An items query to
    // pubsub.example.com with node a becomes "items pubsub.example.com#a"; without a node
    // attribute there is no "#" at all.
    std::string key = std::string(ns == kDiscoInfoNs ? "info " : ns == kDiscoItemsNs ? "items " : "other ") +
                      std::string(iq.Attr("to").value_or(""));
    if (auto node = children[0].Attr("node")) key += "#" + std::string(*node);

    // A key found nowhere gets this refusal instead of silence, so a test can provoke an error
    // just by leaving an address out of the table. nowhere.example.com and broken.example.com rely
    // on that.
    Answer answer{"error",
                  "<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"};
    {
      // The answer is copied out inside this block so that the wire is called without the lock.
      // The generate function does run with mu held, so it must not lock mu or call Asked().
      std::lock_guard lock(mu);
      // Recorded before the lookup, so refused queries show up in `asked` as well.
      asked.push_back(key);
      // A table entry wins over generate. When generate returns nullopt, the refusal set above
      // stays in place.
      if (auto it = answers.find(key); it != answers.end()) {
        answer = it->second;
      } else if (generate) {
        if (auto made = generate(key)) answer = std::move(*made);
      }
    }
    if (answer.type == "end") {
      // Ends the stream with the query still open, which is how a test makes a session close in
      // the middle of a request.
      wire.InjectEnd();
      return;
    }
    // The client's id is echoed because a reply is matched to its request by it, and `from`
    // repeats the address that was asked. The `to` address must stay the same as the one the
    // fixture binds the session to.
    wire.Inject("<iq type='" + answer.type + "' id='" + std::string(iq.Attr("id").value_or("")) + "' from='" +
                std::string(iq.Attr("to").value_or("")) + "' to='alice@example.com/desk'>" + answer.payload +
                "</iq>");
  }
};

// gtest builds a new fixture for each test, so the answer table, the asked list and the session
// all start fresh. Only loops inside a single test share them.
class DiscoTest : public ::testing::Test {
 protected:
  DiscoTest() {
    auto fake = zelltest::MakeMemoryConnection();
    wire_ = fake.wire;
    // Installed before the session starts being served, so no early write can miss the responder.
    wire_->OnWrite([this](std::string_view chunk) { server_.Respond(*wire_, chunk); });
    serve_ = zelltest::ServeMadeSession(std::move(fake.connection), router_,
                                       {.info = zelltest::BoundTo(J("alice@example.com/desk"))});
  }
  // The handler captures this, and the wire is shared, so it may outlive the fixture. Clearing it
  // first keeps writes made during teardown from reaching server_ through that pointer.
  ~DiscoTest() override { wire_->OnWrite(nullptr); }

  // Sets the answer for a key, replacing an earlier one. Note the order: payload comes before type
  // here, but type is the first member of the struct. Inside the fixture and its tests this method
  // hides the struct of the same name, which is why they must write xmpp::Answer for the type.
  void Answer(const std::string& key, std::string payload, std::string type = "result") {
    std::lock_guard lock(server_.mu);
    server_.answers[key] = {std::move(type), std::move(payload)};
  }
  Session& session() { return serve_->session(); }

  // A safety net: a query that is never answered fails instead of hanging.
  Context ctx_ = Context::WithTimeout(Context::Background(), 10s).first;
  DiscoServer server_;
  Router router_;
  std::shared_ptr<zelltest::MemoryWire> wire_;
  // Declared last and so destroyed first, while the router, the wire and server_ still exist.
  std::unique_ptr<zelltest::ServeThread> serve_;
};

TEST_F(DiscoTest, InfoDecodesIdentitiesFeaturesAndForms) {
  Answer("info upload.example.com#files",
         "<query xmlns='http://jabber.org/protocol/disco#info' node='files'>"
         "<identity category='store' type='file' name='HTTP File Upload'/>"
         "<identity category='component' type='generic' name='Téléversement' xml:lang='fr'/>"
         "<identity category='ignored' type='foreign' xmlns='urn:example:other'/>"
         "<feature var='urn:xmpp:http:upload:0'/><feature var='http://jabber.org/protocol/disco#info'/>"
         "<x xmlns='jabber:x:data' type='result'>"
         "<field var='FORM_TYPE' type='hidden'><value>urn:xmpp:http:upload:0</value></field>"
         "<field var='max-file-size'><value>1048576</value></field>"
         "<field var='empty'/>"
         "</x>"
         "<x xmlns='jabber:x:data' type='form'><field var='multi' type='list-multi'>"
         "<value>a</value><value>b</value></field></x>"
         "</query>");
  auto info = GetDiscoInfo(ctx_, session(), J("upload.example.com"), "files");
  ASSERT_TRUE(info) << info.error().text();
  // The "#files" suffix proves that the node was sent with the query, and the single entry that
  // one call costs one request.
  EXPECT_EQ(server_.Asked(), std::vector<std::string>{"info upload.example.com#files"});

  // Three identity elements were sent. The one in urn:example:other is outside the disco#info
  // namespace and must be left out.
  ASSERT_EQ(info->identities.size(), 2u);
  EXPECT_EQ(info->identities[0].category, "store");
  EXPECT_EQ(info->identities[0].type, "file");
  EXPECT_EQ(info->identities[0].name, "HTTP File Upload");
  EXPECT_EQ(info->identities[0].lang, "");
  EXPECT_EQ(info->identities[1].category, "component");
  EXPECT_EQ(info->identities[1].name, "Téléversement");
  EXPECT_EQ(info->identities[1].lang, "fr");
  EXPECT_EQ(info->features, (std::vector<std::string>{"urn:xmpp:http:upload:0", "http://jabber.org/protocol/disco#info"}));

  ASSERT_EQ(info->forms.size(), 2u);
  const auto& form = info->forms[0];
  EXPECT_EQ(form.type, "result");
  ASSERT_EQ(form.fields.size(), 3u);
  EXPECT_EQ(form.fields[0].var, "FORM_TYPE");
  EXPECT_EQ(form.fields[0].type, "hidden");
  EXPECT_EQ(form.Value("max-file-size"), "1048576");
  // Value() gives nullopt both for a field that is present without a value and for one that is
  // absent. Telling them apart takes a look at fields, where "empty" is counted among the three.
  EXPECT_EQ(form.Value("empty"), std::nullopt);
  EXPECT_EQ(form.Value("missing"), std::nullopt);
  EXPECT_EQ(info->forms[1].type, "form");
  EXPECT_EQ(info->forms[1].fields.at(0).values, (std::vector<std::string>{"a", "b"}));
}

TEST_F(DiscoTest, ItemsKeepServerOrderAndDropBadAddresses) {
  Answer("items example.com", Items({"<item jid='upload.example.com' name='Upload'/>", "<item jid='@bad'/>",
                                      "<item name='no address'/>", Item("pubsub.example.com", "news"),
                                      "<item jid='muc.example.com'/>"}));
  auto items = GetDiscoItems(ctx_, session(), J("example.com"));
  ASSERT_TRUE(items) << items.error().text();
  // Five elements were sent and three remain: "@bad" has nothing before its at sign and another
  // item has no jid at all. One bad entry costs only itself, not the whole answer.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].jid, J("upload.example.com"));
  EXPECT_EQ((*items)[0].name, "Upload");
  EXPECT_EQ((*items)[1].jid, J("pubsub.example.com"));
  EXPECT_EQ((*items)[1].node, "news");
  EXPECT_EQ((*items)[2].jid, J("muc.example.com"));
  EXPECT_EQ(server_.Asked(), std::vector<std::string>{"items example.com"});
}

TEST_F(DiscoTest, FailedQueriesNameTheirCause) {
  std::vector<std::string> tooMany;
  // The loop includes its upper bound, so it makes 10,001 items, s0 to s10000, exactly one more
  // than an answer may hold.
  for (int i = 0; i <= 10'000; ++i) tooMany.push_back(Item("s" + std::to_string(i) + ".example.com"));
  Answer("info gone.example.com",
         "<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
         "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>no such service</text></error>",
         "error");
  Answer("info empty.example.com", "");
  Answer("items big.example.com", Items(tooMany));
  struct Case {
    std::string kind, to;
    Errc code;
    std::string text;
  };
  // The texts are compared in full, so they fix the format: query kind, address, condition, error
  // type, then the server's own text if it sent one. The refusal of nowhere.example.com carries no
  // text and therefore ends after "(cancel)".
  const std::vector<Case> cases = {
      {"info", "gone.example.com", Errc::StanzaError,
       "disco#info of gone.example.com refused: item-not-found (cancel): no such service"},
      {"items", "nowhere.example.com", Errc::StanzaError,
       "disco#items of nowhere.example.com refused: item-not-found (cancel)"},
      {"info", "empty.example.com", Errc::Decode, "disco#info of empty.example.com: result without a query"},
      {"items", "big.example.com", Errc::Limit, "disco#items of big.example.com: more than 10000 item elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.to);
    // The two calls return different result types, so error() is taken in each branch to give the
    // conditional one common type. err is a value of its own, because the result it comes from is
    // gone after this statement.
    auto err = c.kind == "info" ? GetDiscoInfo(ctx_, session(), J(c.to)).error()
                                : GetDiscoItems(ctx_, session(), J(c.to)).error();
    EXPECT_EQ(err.code(), c.code);
    EXPECT_EQ(err.text(), c.text);
  }
}

// The visitor's trace: "depth address#node" per call.
struct Trace {
  std::vector<std::string> calls;
  // The returned function holds a pointer to this Trace, which must stay in place until the walk
  // is over. Without a decide function every item is descended into.
  WalkFunc Visitor(std::function<WalkAction(const DiscoItem&)> decide = nullptr) {
    return [this, decide](int depth, const DiscoItem& item, const std::optional<Error>& err) {
      // No walk in these tests may hand the visitor an error, not even when the server refuses to
      // list an item's children.
      EXPECT_FALSE(err);
      // Recorded before decide is asked, so an item that gets skipped still appears in the trace.
      calls.push_back(std::to_string(depth) + " " + item.jid.String() + (item.node.empty() ? "" : "#" + item.node));
      return decide ? decide(item) : WalkAction::Descend;
    };
  }
};

// Separates visiting from expanding. An item is visited each time it is listed, right before its
// own children, but its children are requested only once per pair of address and node.
TEST_F(DiscoTest, WalkGoesDepthFirstSkippingAndExpandingEachItemOnce) {
  Answer("items example.com", Items({Item("upload.example.com"), Item("muc.example.com"),
                                     Item("pubsub.example.com", "a"), Item("broken.example.com"),
                                     Item("example.com"), Item("last.example.com")}));
  Answer("items upload.example.com", Items({}));
  Answer("items muc.example.com", Items({Item("room@muc.example.com")}));
  // Node b lists node a again: a cycle the walk must not follow.
  Answer("items pubsub.example.com#a", Items({Item("pubsub.example.com", "b")}));
  Answer("items pubsub.example.com#b", Items({Item("pubsub.example.com", "a"), Item("pubsub.example.com")}));
  Answer("items pubsub.example.com", Items({}));
  // broken.example.com answers with an error: no children, the walk goes on.
  Answer("items last.example.com", Items({}));

  Trace trace;
  auto walked = WalkDiscoItems(ctx_, session(), DiscoItem{J("example.com"), "example.com", ""},
                               trace.Visitor([](const DiscoItem& item) {
                                 return item.jid.String() == "muc.example.com" ? WalkAction::Skip : WalkAction::Descend;
                               }));
  ASSERT_TRUE(walked) << walked.error().text();
  EXPECT_EQ(trace.calls, (std::vector<std::string>{
                             "0 example.com",
                             "1 upload.example.com",
                             "1 muc.example.com",
                             "1 pubsub.example.com#a",
                             "2 pubsub.example.com#b",
                             "3 pubsub.example.com#a",
                             "3 pubsub.example.com",
                             "1 broken.example.com",
                             "1 example.com",
                             "1 last.example.com",
                         }));
  // Ten visits lead to seven queries. The three without one are the skipped muc.example.com, the
  // second pubsub.example.com#a and the root listed again at depth 1. The bare pubsub.example.com
  // is queried because it differs from its nodes a and b.
  EXPECT_EQ(server_.Asked(), (std::vector<std::string>{
                                 "items example.com",
                                 "items upload.example.com",
                                 "items pubsub.example.com#a",
                                 "items pubsub.example.com#b",
                                 "items pubsub.example.com",
                                 "items broken.example.com",
                                 "items last.example.com",
                             }));
}

TEST_F(DiscoTest, WalkStopsExpandingAtDepthSixteen) {
  // An endless chain of nodes: each lists the next.
  for (int i = 0; i < 20; ++i) {
    // Node i lists node i + 1, so node k is met at depth k. The twenty answers reach beyond the
    // limit, which means the walk has to stop by itself and not for lack of answers.
    Answer("items deep.example.com#" + std::to_string(i), Items({Item("deep.example.com", std::to_string(i + 1))}));
  }
  Trace trace;
  auto walked = WalkDiscoItems(ctx_, session(), DiscoItem{J("deep.example.com"), "", "0"}, trace.Visitor());
  ASSERT_TRUE(walked) << walked.error().text();
  // Depths 0 to 16 make 17 visits. The item at depth 16 is still visited but not expanded, so only
  // nodes 0 to 15 are queried, which gives the 16 requests checked below.
  ASSERT_EQ(trace.calls.size(), 17u);
  EXPECT_EQ(trace.calls.back(), "16 deep.example.com#16");
  EXPECT_EQ(server_.Asked().size(), 16u);
}

// A server can list new items in every answer: the walk as a whole has a
// budget of items visited and of items listed, and ends at it.
TEST_F(DiscoTest, WalkEndsAtItsBudget) {
  struct Case {
    const char* name;
    int itemsPerAnswer;
    std::string error;
    std::size_t visits;
  };
  const Case cases[] = {
      // 10,000 + 10,000 listed, the third answer is over the budget.
      {"10,000 new items per answer", 10'000, "disco walk: more than 20000 items listed", 3},
      // 16 levels of 3 new items each: far more than can be visited.
      {"3 new items per answer", 3, "disco walk: more than 1000 items visited", 1'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts on across all answers of a case, so no address is listed twice and the rule of
    // expanding an item once cannot end the walk early.
    int next = 0;
    {
      std::lock_guard lock(server_.mu);
      // Both cases run against the same fixture, so the queries of the first must not count in the
      // second.
      server_.asked.clear();
      server_.generate = [&next, n = c.itemsPerAnswer](const std::string& key) -> std::optional<xmpp::Answer> {
        if (!key.starts_with("items ")) return std::nullopt;
        std::vector<std::string> items;
        items.reserve(static_cast<std::size_t>(n));
        // With 10,000 per answer the root lists i0 to i9999 and i0 lists i10000 to i19999. The
        // answer for i10000 then breaks the budget, after three visits: the root, i0 and i10000.
        // With 3 per answer, 1,000 visits list at most 3,000 items, so the visit budget is the one
        // that runs out.
        for (int i = 0; i < n; ++i) items.push_back(Item("i" + std::to_string(next++) + ".flood.example"));
        return xmpp::Answer{"result", Items(items)};
      };
    }
    Trace trace;
    auto walked = WalkDiscoItems(ctx_, session(), DiscoItem{J("flood.example"), "", ""}, trace.Visitor());
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().code(), Errc::Limit);
    EXPECT_EQ(walked.error().text(), c.error);
    EXPECT_EQ(trace.calls.size(), c.visits);
    // An upper bound and not an equality, since an item visited at the depth limit is not queried.
    EXPECT_LE(server_.Asked().size(), c.visits);
    // Taken only after Asked() has returned, as that locks the same mutex.
    std::lock_guard lock(server_.mu);
    server_.generate = nullptr;  // it refers to this case's counter
  }
}

TEST_F(DiscoTest, WalkFailsOnlyWhenContextOrSessionEnds) {
  Answer("items example.com", Items({Item("a.example.com"), Item("b.example.com"), Item("c.example.com")}));
  Answer("items a.example.com", Items({}));
  // Only the second walk gets as far as this answer. It ends the session that both blocks share,
  // so the cancelled walk has to run first.
  Answer("items b.example.com", "", "end");

  {
    SCOPED_TRACE("context cancelled by the visitor");
    // Derived from ctx_, so cancelling it stops this walk and leaves ctx_ usable for the next one.
    auto [ctx, cancel] = Context::WithCancel(ctx_);
    Trace trace;
    auto walked = WalkDiscoItems(ctx, session(), DiscoItem{J("example.com"), "", ""},
                                 trace.Visitor([&](const DiscoItem& item) {
                                   if (item.jid.String() != "a.example.com") return WalkAction::Descend;
                                   // Together with Skip this leaves no query for a.example.com
                                   // that could report the cancellation. The walk must notice it
                                   // by itself before it visits b.example.com, which is missing
                                   // from the trace.
                                   cancel();
                                   return WalkAction::Skip;
                                 }));
    ASSERT_FALSE(walked);
    EXPECT_TRUE(walked.error().Is(Errc::Cancelled)) << walked.error().text();
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"0 example.com", "1 a.example.com"}));
  }
  {
    SCOPED_TRACE("stream closed during an items query");
    Trace trace;
    auto walked = WalkDiscoItems(ctx_, session(), DiscoItem{J("example.com"), "", ""}, trace.Visitor());
    ASSERT_FALSE(walked);
    EXPECT_TRUE(walked.error().Is(Errc::Closed)) << walked.error().text();
    // b.example.com is visited first and queried afterwards, so it is in the trace although its
    // query ended the stream. Unlike a refused query, a closed session stops the walk, and
    // c.example.com is not reached.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"0 example.com", "1 a.example.com", "1 b.example.com"}));
  }
}

}  // namespace
}  // namespace xmpp
