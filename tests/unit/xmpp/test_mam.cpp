// Archive queries against a scripted room on a memory transport: the test
// thread plays the room, Query runs on a thread of its own, and the session
// is served on a third. What the room sends is taken only as far as it
// answers the query in flight.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/written.h"
#include "xmpp/mam.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;

using testing::J;
using testing::ParseWritten;

constexpr std::string_view kRoom = "room@muc.example.com";

// The outer from and queryid are what the cases vary to make a result foreign. The forwarded
// message inside names the same room occupant each time, so a stray result cannot be told by its
// content, only by its envelope.
std::string Result(std::string_view from, std::string_view queryId, std::string_view id, std::string_view body) {
  return "<message from='" + std::string(from) + "' to='alice@example.com/desk'><result xmlns='urn:xmpp:mam:2' queryid='" +
         std::string(queryId) + "' id='" + std::string(id) +
         "'><forwarded xmlns='urn:xmpp:forward:0'><delay xmlns='urn:xmpp:delay' stamp='2026-12-21T05:00:00Z'/>"
         "<message xmlns='jabber:client' type='groupchat' from='room@muc.example.com/bob'><body>" +
         std::string(body) + "</body></message></forwarded></result></message>";
}

// The count is fixed at 7, more than the results any case sends, so a client that counted messages
// instead of reading this element would be noticed.
std::string Fin(std::string_view iqId, std::string_view complete, std::string_view last) {
  return "<iq type='result' from='room@muc.example.com' to='alice@example.com/desk' id='" + std::string(iqId) +
         "'><fin xmlns='urn:xmpp:mam:2' complete='" + std::string(complete) +
         "'><set xmlns='http://jabber.org/protocol/rsm'><last>" + std::string(last) + "</last><count>7</count></set>"
         "</fin></iq>";
}

// The order of the members matters. They are destroyed in reverse, so serve ends before the router
// and the archive client that the serving thread may still be calling. Placing serve above either
// would leave that thread with a destroyed object.
struct ArchiveBed {
  ArchiveBed() {
    // Routes go in before the session is served, so that no stanza can arrive ahead of them.
    archive.RegisterRoutes(router);
    auto fake = zelltest::MakeMemoryConnection();
    // The wire is kept as a shared pointer of its own, because the connection is moved into the
    // session just below while the test goes on reading and injecting through the wire.
    wire = fake.wire;
    serve = zelltest::ServeMadeSession(std::move(fake.connection), router,
                                       {.info = zelltest::BoundTo(J("alice@example.com/desk"))});
    session = &serve->session();
  }
  ArchiveClient archive;
  Router router;
  std::shared_ptr<zelltest::MemoryWire> wire;
  std::unique_ptr<zelltest::ServeThread> serve;
  Session* session = nullptr;  // owned by serve
};

struct Case {
  std::string name;
  // The room's answer; "{q}" is the query id, "{iq}" the IQ's id.
  std::vector<std::string> answer;
  std::vector<std::string> bodies;  // taken, in order; unused when refused
  bool complete = false;
  std::string error;  // the refusal's text, if refused
};

// Replaces each occurrence of both placeholders. The search resumes behind the inserted text, so
// an id that happened to contain a placeholder would not be expanded again. The two cannot be
// confused: "{iq}" does not contain "{q}", as its brace is followed by i.
std::string Fill(std::string text, const std::string& q, const std::string& iq) {
  for (auto [from, to] : {std::pair<std::string_view, const std::string&>{"{q}", q}, {"{iq}", iq}}) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

TEST(ArchiveQueryTest, TakesOnlyTheResultsOfTheQueryInFlight) {
  // In the third case each stray result is wrong in one respect only: the first has the right
  // sender and another query id, the second the right query id and another sender. Both must match
  // for a result to count. In the fourth case the third result breaks the page size of 2, and the
  // query is refused as a whole instead of returning the first two.
  const std::vector<Case> cases = {
      {"a page and its end",
       {Result(kRoom, "{q}", "a1", "one"), Result(kRoom, "{q}", "a2", "two"), Fin("{iq}", "false", "a2")},
       {"one", "two"},
       false,
       ""},
      {"the last page",
       {Result(kRoom, "{q}", "a1", "one"), Fin("{iq}", "true", "a1")},
       {"one"},
       true,
       ""},
      {"results of another query or from another address are not the room's",
       {Result(kRoom, "other", "x1", "stray"), Result("mallory@example.com", "{q}", "x2", "forged"),
        Result(kRoom, "{q}", "a1", "one"), Fin("{iq}", "true", "a1")},
       {"one"},
       true,
       ""},
      {"more results than asked for",
       {Result(kRoom, "{q}", "a1", "one"), Result(kRoom, "{q}", "a2", "two"), Result(kRoom, "{q}", "a3", "three"),
        Fin("{iq}", "false", "a3")},
       {},
       false,
       "archive query to room@muc.example.com: more than 2 results in one page"},
      {"an id the archive does not know",
       {"<iq type='error' from='room@muc.example.com' id='{iq}'><error type='cancel'><item-not-found "
        "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"},
       {},
       false,
       "archive query to room@muc.example.com refused: item-not-found (cancel)"},
      {"an answer without fin",
       {"<iq type='result' from='room@muc.example.com' id='{iq}'/>"},
       {},
       false,
       "archive query to room@muc.example.com: answer without fin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveBed bed;
    const Context ctx = Context::WithTimeout(Context::Background(), 10s).first;
    // Query blocks until it is answered, so it needs a thread of its own while this one reads the
    // request and replies. The lambda borrows ctx and bed. That holds even if an assertion leaves
    // early: the future from std::async waits in its destructor, and it is destroyed before the
    // two objects declared above it.
    auto querying = std::async(std::launch::async, [&] {
      return bed.archive.Query(ctx, *bed.session, {J(kRoom), "a0", "", 2});
    });
    auto chunk = bed.wire->NextWritten();
    ASSERT_TRUE(chunk);
    auto iq = ParseWritten(*chunk);
    auto query = iq.Root().Child("query", kMamNs);
    ASSERT_TRUE(query);
    EXPECT_EQ(iq.Root().Attr("to"), kRoom);
    auto set = query->Child("set", kRsmNs);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->Child("max", kRsmNs)->Text(), "2");
    EXPECT_EQ(set->Child("after", kRsmNs)->Text(), "a0");
    // Both ids are chosen by the client and so have to be read from the request before the answer
    // can be filled in.
    const std::string q(query->Attr("queryid").value_or(""));
    const std::string id(iq.Root().Attr("id").value_or(""));
    for (const auto& stanza : c.answer) bed.wire->Inject(Fill(stanza, q, id));
    auto page = querying.get();
    if (!c.error.empty()) {
      ASSERT_FALSE(page);
      EXPECT_EQ(page.error().text(), c.error);
      // A refused query has no page, so the checks below must be skipped for it.
      continue;
    }
    ASSERT_TRUE(page) << page.error().text();
    std::vector<std::string> bodies;
    for (const auto& m : page->messages) {
      bodies.push_back(m.message.Root().Child("body")->Text());
      EXPECT_EQ(m.delayStamp, "2026-12-21T05:00:00Z");
      EXPECT_EQ(m.message.Root().Attr("from"), "room@muc.example.com/bob");
    }
    EXPECT_EQ(bodies, c.bodies);
    EXPECT_EQ(page->complete, c.complete);
    // Works because the accepted cases end in a1 or a2, according to whether they deliver one
    // message or two.
    EXPECT_EQ(page->last, c.bodies.size() == 2 ? "a2" : "a1");
    EXPECT_EQ(page->count, std::optional<std::size_t>(7));
  }
}

}  // namespace
}  // namespace xmpp
