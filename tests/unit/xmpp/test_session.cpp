// The session over the memory transport: the writer, IQ round trips, inbound
// requests, and the ways a stream ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/stanza_ids.h"
#include "support/written.h"
#include "xmpp/session.h"
#include "xmpp/stanza.h"
#include "xmpp/xml/parser.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;
using zelltest::MemoryWire;
using zelltest::ServeThread;

// Used by EndsOfTheStream to build the stream errors the session itself is expected to write. The
// errors injected as coming from the server spell the namespace out in their own text.
constexpr std::string_view kStreamsErrNs = "urn:ietf:params:xml:ns:xmpp-streams";

using testing::IsHexId;
using testing::J;
using testing::ParseWritten;

SessionInfo Info() { return zelltest::BoundTo(J("juliet@example.org/balcony")); }

std::string AttrOf(const xml::Stanza& s, std::string_view name) {
  return s.Empty() ? "<none>" : std::string(s.Root().Attr(name).value_or("<none>"));
}

// A session served on its own thread, with the test thread as the server.
struct Served {
  // Declare the router, and whatever its handlers capture by reference, before the Served. Locals
  // are destroyed in reverse order, so the serving side then goes first and no handler is left
  // pointing at a dead mutex or vector.
  explicit Served(const Router& router, xml::ParserLimits limits = {},
                  std::chrono::milliseconds lastWriteGrace = Deadlines{}.lastWriteGrace) {
    // The wire is copied out before the connection is moved into the session, so a test can still
    // inject, read what was written and ask Closed() after the session has let go of its end.
    auto fake = zelltest::MakeMemoryConnection();
    wire = fake.wire;
    serve = zelltest::ServeMadeSession(std::move(fake.connection), router,
                                       {.info = Info(), .limits = limits, .lastWriteGrace = lastWriteGrace});
  }
  Session& session() { return serve->session(); }
  // Returns once Serve is running: an unhandled request has been answered.
  void WaitServing() {
    // The answer must be the very next chunk written, so call this only when earlier output has
    // been read. Stanzas are served in order, so the answer also shows that whatever was injected
    // before is dealt with and wrote nothing of its own. A failed ASSERT here leaves only this
    // helper; the calling test carries on.
    wire->Inject("<iq type='get' id='sync' from='example.org'><ping xmlns='urn:xmpp:ping'/></iq>");
    auto reply = wire->NextWritten();
    ASSERT_TRUE(reply);
    ASSERT_NE(reply->find("id='sync'"), std::string::npos) << *reply;
  }
  std::shared_ptr<MemoryWire> wire;
  std::unique_ptr<ServeThread> serve;
};

// Sets no id, which leaves the session to supply one; tests read it back from the written request.
// An empty `to` leaves the attribute out altogether instead of writing to=''.
xml::Stanza Iq(std::string_view type, std::string_view to) {
  xml::Builder b("iq");
  b.Attr("type", type);
  if (!to.empty()) b.Attr("to", to);
  b.Start("query", "jabber:iq:version").End();
  return std::move(b).Finish();
}

// Sends one message per row and parses the written chunk back, so escaping is judged by whether
// the values survive the round trip and not by which entities were chosen.
TEST(SessionWriter, IdRuleAndEscaping) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string body;
    std::string id;    // "" for a fresh random one
    std::string from;  // "<none>" when left out
  };
  const Case cases[] = {
      {"no id", {{"to", "romeo@example.net"}}, "hi", "", "<none>"},
      {"empty id and from", {{"id", ""}, {"from", ""}, {"type", "chat"}}, "hi", "", "<none>"},
      {"own id and from kept", {{"id", "m-1"}, {"from", "juliet@example.org/balcony"}}, "hi", "m-1",
       "juliet@example.org/balcony"},
      {"markup in text and attributes", {{"to", "o'brien@example.net"}, {"id", "a<b&\"c'"}}, "<b>&amp; ]]> \"'", "a<b&\"c'",
       "<none>"},
  };
  Router router;
  Served served(router);
  // Shared by the whole loop: both rows with an empty expected id must produce a hex id, and the
  // second insert fails if it repeats the first.
  std::set<std::string> randomIds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xml::Builder b("message");
    for (const auto& [k, v] : c.attrs) b.Attr(k, v);
    b.Start("body").Text(c.body).End();
    ASSERT_TRUE(served.session().Send(Context::Background(), std::move(b).Finish()));
    auto chunk = served.wire->NextWritten();
    ASSERT_TRUE(chunk);
    auto written = ParseWritten(*chunk);
    ASSERT_FALSE(written.Empty());
    const std::string id = AttrOf(written, "id");
    if (c.id.empty()) {
      EXPECT_TRUE(IsHexId(id)) << id;
      EXPECT_TRUE(randomIds.insert(id).second) << "id repeated: " << id;
    } else {
      EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(AttrOf(written, "from"), c.from);
    for (const auto& [k, v] : c.attrs) {
      if (k != "id" && !v.empty()) {
        EXPECT_EQ(AttrOf(written, k), v);
      }
    }
    EXPECT_EQ(written.Root().Child("body")->Text(), c.body);
    EXPECT_EQ(chunk->find(" id=''"), std::string::npos);
  }
}

// A session given an id source takes every id it makes from it: for a
// stanza sent without one, an IQ request, and one asked for ahead.
TEST(SessionWriter, IdsComeFromTheSessionsSource) {
  Router router;
  auto fake = zelltest::MakeMemoryConnection();
  auto wire = fake.wire;
  auto serve = zelltest::ServeMadeSession(std::move(fake.connection), router,
                                          {.info = Info(), .stanzaIds = zelltest::CountingStanzaIds("t-")});
  Session& session = serve->session();
  ASSERT_TRUE(session.Send(Context::Background(), xml::Builder("presence").Finish()));
  EXPECT_TRUE(wire->Expect("<presence id='t-1'/>"));
  // An id set by the caller takes nothing from the counting source. Ids therefore run t-1 for the
  // presence, "mine" here, t-2 for the IQ and t-3 for the one asked for directly; a wasted id
  // anywhere would shift the later ones.
  xml::Builder own("message");
  own.Attr("id", "mine");
  ASSERT_TRUE(session.Send(Context::Background(), std::move(own).Finish()));
  EXPECT_TRUE(wire->Expect("<message id='mine'/>"));
  // SendIq blocks until its response arrives, so it runs on another thread while this one plays
  // the server: read the request, inject the result, then collect the return value.
  auto response = std::async(std::launch::async, [&] { return session.SendIq(Context::Background(), Iq("get", "")); });
  EXPECT_TRUE(wire->Expect(R"(<iq id='t-2' type='get'><query xmlns="jabber:iq:version"/></iq>)"));
  wire->Inject("<iq type='result' id='t-2'/>");
  auto got = response.get();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(session.NewStanzaId(), "t-3");
}

// Before Serve, a Send on the owner thread runs the io_context itself (the
// initial presence is sent that way); Close then ends the stream.
TEST(SessionWriter, OwnerThreadSendsBeforeServing) {
  // No serving thread exists here, so the session belongs to the test thread. That is why the
  // waits below can be 0ms: by the time Send or Close returns, the bytes must already be on the
  // wire.
  auto fake = zelltest::MakeMemoryConnection();
  auto session = MakeSessionForTesting(std::move(fake.connection), Info());
  ASSERT_TRUE(session->Send(Context::Background(), xml::Builder("presence").Finish()));
  auto chunk = fake.wire->NextWritten(0ms);
  ASSERT_TRUE(chunk);
  const std::string_view presence = *chunk;
  // "<presence id='" is 14 characters and "'/>" is 3, so the id starts at 14 and is size - 17
  // long. The && order matters: substr is reached only once the prefix has matched, so its start
  // cannot lie past the end of the text.
  EXPECT_TRUE(presence.starts_with("<presence id='") && presence.ends_with("'/>") &&
              IsHexId(presence.substr(14, presence.size() - 17)))
      << *chunk;

  session->Close();
  EXPECT_TRUE(fake.wire->Expect("</stream:stream>", 0ms));
  EXPECT_TRUE(fake.wire->Closed());
  EXPECT_TRUE(session->Closed());
  auto after = session->Send(Context::Background(), xml::Builder("presence").Finish());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().code(), Errc::Closed);
  EXPECT_EQ(after.error().text(), "session closed");
  // A closed session must refuse to serve as well as to send. The temporary Router is enough
  // because the call is expected to return at once.
  auto served = session->Serve(Router());
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().code(), Errc::Closed);
}

// Four threads send 50 messages each, and the test reads exactly 200 chunks. Each chunk must parse
// as one complete stanza, so writes that were mixed or split would fail in ParseWritten or in the
// comparison of the 3000-character body.
TEST(SessionWriter, SendsFromManyThreadsAreWrittenWhole) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  Router router;
  Served served(router);
  const std::string filler(3000, 'x');
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        xml::Builder b("message");
        b.Attr("id", std::to_string(t) + "-" + std::to_string(i)).Start("body").Text(filler).End();
        EXPECT_TRUE(served.session().Send(Context::Background(), std::move(b).Finish()));
      }
    });
  }
  // The index expected next from each thread. A chunk with id "2-7" belongs to thread 2 and passes
  // only if next[2] is 7, which then becomes 8. Order between threads is left open; a lost,
  // repeated or swapped stanza within one thread shows up as a mismatch.
  std::vector<int> next(kThreads, 0);
  for (int n = 0; n < kThreads * kEach; ++n) {
    auto chunk = served.wire->NextWritten();
    ASSERT_TRUE(chunk) << "after " << n << " stanzas";
    auto written = ParseWritten(*chunk);  // one whole stanza per write
    ASSERT_FALSE(written.Empty());
    const std::string id = AttrOf(written, "id");
    const int t = std::stoi(id.substr(0, id.find('-')));
    EXPECT_EQ(id, std::to_string(t) + "-" + std::to_string(next[static_cast<std::size_t>(t)]++))
        << "order within a thread";
    EXPECT_EQ(written.Root().Child("body")->Text(), filler);
  }
  for (auto& s : senders) s.join();
}

TEST(SessionIq, ResponseCountsOnlyFromTheRightAddress) {
  struct Case {
    std::string to;    // of the request
    std::string from;  // of the response
    bool accepted;
  };
  // With no 'to', or with one naming the server or the own bare address, a response may come with
  // no 'from', from the server or from the own bare address, but not from the own full address.
  // For other addresses 'from' must be exactly the address asked: the room without its nick does
  // not answer for room/nick.
  const Case cases[] = {
      {"", "", true},
      {"", "example.org", true},
      {"", "juliet@example.org", true},
      {"", "juliet@example.org/balcony", false},
      {"", "romeo@example.net", false},
      {"example.org", "", true},
      {"example.org", "juliet@example.org", true},
      {"example.org", "conference.example.org", false},
      {"juliet@example.org", "example.org", true},
      {"juliet@example.org", "", true},
      {"conference.example.org", "conference.example.org", true},
      {"conference.example.org", "", false},
      {"conference.example.org", "example.org", false},
      {"room@conference.example.org/nick", "room@conference.example.org/nick", true},
      {"room@conference.example.org/nick", "room@conference.example.org", false},
  };
  Router router;
  Served served(router);
  for (const auto& c : cases) {
    SCOPED_TRACE("to '" + c.to + "' from '" + c.from + "'");
    // A response from the wrong address is ignored, not reported, so the request just runs into
    // its deadline. Rejected rows get a short 300ms because they wait it out in full; accepted
    // ones get 5s, which they should never need.
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), c.accepted ? 5s : 300ms);
    auto response = std::async(std::launch::async, [&, ctx = ctx] { return served.session().SendIq(ctx, Iq("get", c.to)); });
    auto chunk = served.wire->NextWritten();
    ASSERT_TRUE(chunk);
    auto request = ParseWritten(*chunk);
    // The session made this id, so it has to be taken from the written request. The reply then
    // differs from a valid one only in its 'from', which is the thing under test.
    const std::string id = AttrOf(request, "id");
    EXPECT_EQ(AttrOf(request, "to"), c.to.empty() ? "<none>" : c.to);
    std::string reply = "<iq type='result' id='" + id + "'";
    if (!c.from.empty()) reply += " from='" + c.from + "'";
    reply += "><query xmlns='jabber:iq:version'><name>x</name></query></iq>";
    served.wire->Inject(reply);
    auto got = response.get();
    if (c.accepted) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(AttrOf(*got, "id"), id);
      EXPECT_TRUE(got->Root().Child("query"));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code(), Errc::Timeout);
    }
    cancel();
  }
}

// An IQ of type 'error' is still an answer: SendIq succeeds and hands the stanza over. Callers
// must look at the type and use ReadStanzaError; a failed Result means that no usable answer came.
TEST(SessionIq, ErrorResponseIsReturnedAsIs) {
  Router router;
  Served served(router);
  auto response = std::async(std::launch::async,
                             [&] { return served.session().SendIq(Context::Background(), Iq("set", "example.org")); });
  auto request = ParseWritten(*served.wire->NextWritten());
  served.wire->Inject("<iq type='error' id='" + AttrOf(request, "id") +
                      "' from='example.org'><error type='cancel'><feature-not-implemented "
                      "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  auto got = response.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(AttrOf(*got, "type"), "error");
  EXPECT_EQ(ReadStanzaError(got->Root())->condition, "feature-not-implemented");
}

TEST(SessionIq, InboundRequestsAreAnswered) {
  Router router;
  // The three handlers cover the three ways to reply: nullopt gives an empty result, a stanza
  // becomes the payload of a result, and a StanzaError becomes an error reply with its type and
  // condition.
  router.AddIqHandler("get", "ping", "urn:xmpp:ping",
                      [](const IqHeader&, xml::ElementView) -> std::expected<std::optional<xml::Stanza>, StanzaError> {
                        return std::nullopt;
                      });
  router.AddIqHandler("get", "query", "jabber:iq:version",
                      [](const IqHeader&, xml::ElementView) -> std::expected<std::optional<xml::Stanza>, StanzaError> {
                        xml::Builder b("query", "jabber:iq:version");
                        b.Start("name").Text("zell").End();
                        return std::move(b).Finish();
                      });
  router.AddIqHandler("set", "query", "jabber:iq:version",
                      [](const IqHeader&, xml::ElementView) -> std::expected<std::optional<xml::Stanza>, StanzaError> {
                        return std::unexpected(StanzaError{"modify", "not-allowed", ""});
                      });
  struct Case {
    const char* type;
    const char* payload;
    std::string replyType;
    std::string condition;  // of an error reply
    std::string errorType;
  };
  // Handlers are chosen by type, element name and namespace together. The disco#info row is also a
  // 'get' with a <query>, yet it misses the version handler because of its namespace and gets
  // service-unavailable; the last two rows differ only in type and reach different handlers.
  const Case cases[] = {
      {"get", "<query xmlns='http://jabber.org/protocol/disco#info'/>", "error", "service-unavailable", "cancel"},
      {"set", "<unknown xmlns='urn:example'/>", "error", "service-unavailable", "cancel"},
      {"get", "<ping xmlns='urn:xmpp:ping'/>", "result", "", ""},
      {"get", "<query xmlns='jabber:iq:version'/>", "result", "", ""},
      {"set", "<query xmlns='jabber:iq:version'/>", "error", "not-allowed", "modify"},
  };
  Served served(router);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.payload);
    const std::string id = "q" + std::to_string(++n);
    served.wire->Inject("<iq type='" + std::string(c.type) + "' id='" + id +
                        "' from='romeo@example.net/orchard' to='juliet@example.org/balcony'>" + c.payload + "</iq>");
    auto chunk = served.wire->NextWritten();
    ASSERT_TRUE(chunk);
    auto reply = ParseWritten(*chunk);
    EXPECT_EQ(AttrOf(reply, "type"), c.replyType);
    EXPECT_EQ(AttrOf(reply, "id"), id);
    // The reply swaps the request's addresses: it goes to the full address that asked, and comes
    // from the address the request was sent to.
    EXPECT_EQ(AttrOf(reply, "to"), "romeo@example.net/orchard");
    EXPECT_EQ(AttrOf(reply, "from"), "juliet@example.org/balcony");
    if (c.replyType == "error") {
      auto error = ReadStanzaError(reply.Root());
      ASSERT_TRUE(error);
      EXPECT_EQ(error->condition, c.condition);
      EXPECT_EQ(error->type, c.errorType);
    }
  }
  // Serving went on through all of them, and results answer nothing.
  served.wire->Inject("<iq type='result' id='nobody-asked' from='example.org'/>");
  EXPECT_TRUE(served.wire->ExpectNoPacket());
  EXPECT_FALSE(served.serve->Wait(0ms));
}

// The receiver runs on the serving thread, the one that would have to read the response. Waiting
// there could never finish, so SendIq must return Errc::Other at once, without writing the request
// and without ending the session.
TEST(SessionIq, WaitingOnTheServingThreadIsRefused) {
  Router router;
  std::promise<Result<xml::Stanza>> fromReceiver;
  // The router has to exist before the session, so the handler captures this pointer by reference
  // and it is filled in afterwards. It must be set before the message is injected, since that
  // message is what runs the handler.
  Session* session = nullptr;
  router.AddMessageRoute("chat", "body", [&](const MessageHeader&, xml::ElementView) -> std::optional<Error> {
    fromReceiver.set_value(session->SendIq(Context::Background(), Iq("get", "example.org")));
    return std::nullopt;
  });
  Served served(router);
  session = &served.session();
  served.wire->Inject("<message type='chat' from='romeo@example.net/orchard'><body>hi</body></message>");
  auto future = fromReceiver.get_future();
  // The bounded wait comes before get(), so a receiver that is stuck in SendIq is reported as a
  // failure instead of blocking at get().
  ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
  auto got = future.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), Errc::Other);
  EXPECT_TRUE(served.wire->ExpectNoPacket());
  EXPECT_FALSE(served.serve->Wait(0ms));
}

// A stanza that cannot be read is dropped with one line; the stream stays
// up and the next stanza is served.
TEST(SessionServe, UnreadableStanzasAreDroppedAndServingGoesOn) {
  struct Case {
    const char* name;
    std::string inbound;
    std::string line;
  };
  const Case cases[] = {
      {"a receiver fails", "<message type='chat' from='romeo@example.net/orchard'><body>bad</body></message>",
       "dropped message from \"romeo@example.net/orchard\": receiver could not decode the message"},
      {"a message from an address that does not prepare",
       "<message type='chat' from='room@muc.example.net/\xE1\x84\x80'><body>hi</body></message>",
       "dropped message from \"room@muc.example.net/\xE1\x84\x80\": invalid 'from' attribute: "},
      {"an occupant whose nickname does not prepare",
       "<presence from='room@muc.example.net/\xE1\x84\x80'><x xmlns='http://jabber.org/protocol/muc#user'/></presence>",
       "dropped presence from \"room@muc.example.net/\xE1\x84\x80\": invalid 'from' attribute: "},
      {"a presence from no address at all", "<presence from='@@'/>",
       "dropped presence from \"@@\": invalid 'from' attribute: "},
      {"a recipient that does not parse", "<message type='chat' to='a@b@c'><body>hi</body></message>",
       "dropped message from \"\": invalid 'to' attribute: "},
      {"an answer from an address that does not parse", "<iq type='result' id='q1' from='@example.org'/>",
       "dropped iq from \"@example.org\": invalid 'from' attribute: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router router;
    // The drop report and the message route run on the serving thread while the test thread reads
    // both vectors, so every access goes through this lock.
    std::mutex mu;
    std::vector<std::string> lines, bodies;
    router.SetDropReport([&](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    });
    router.AddMessageRoute("chat", "body", [&](const MessageHeader&, xml::ElementView m) -> std::optional<Error> {
      const std::string text = m.Child("body")->Text();
      // The receiver's error text is what appears after the colon in the drop line. Returning
      // before the push keeps "bad" out of `bodies`, which must end up holding only "next".
      if (text == "bad") return Error(Errc::Decode, "receiver could not decode the message");
      std::lock_guard lock(mu);
      bodies.push_back(text);
      return std::nullopt;
    });
    router.AddPresenceRoute("", "", [](const PresenceHeader&, xml::ElementView) { return std::optional<Error>(); });
    Served served(router);
    served.wire->Inject(c.inbound);
    served.WaitServing();
    served.wire->Inject("<message type='chat' from='romeo@example.net/orchard'><body>next</body></message>");
    served.WaitServing();
    EXPECT_FALSE(served.serve->Wait(0ms)) << "serving ended";
    std::lock_guard lock(mu);
    ASSERT_EQ(lines.size(), 1u);
    // Only the beginning is compared. The rows about addresses stop after "attribute: ", so the
    // exact reason given for a bad address may change without breaking this test.
    EXPECT_EQ(lines[0].substr(0, c.line.size()), c.line);
    EXPECT_EQ(bodies, std::vector<std::string>{"next"});
  }
}

// A burst of requests from a peer that does not read: the reader stops
// while the writer is behind, so the session neither ends nor queues
// without bound, and every request is answered once the peer reads.
TEST(SessionServe, ReaderWaitsWhileTheWriterIsBehind) {
  Router router;
  std::atomic<bool> messageServed{false};
  router.AddMessageRoute("chat", "body", [&](const MessageHeader&, xml::ElementView) -> std::optional<Error> {
    messageServed = true;
    return std::nullopt;
  });
  Served served(router);
  served.WaitServing();
  // Stalled only after WaitServing has had its answer; stalled earlier, that answer could not get
  // out and the helper would fail.
  served.wire->StallWrites(true);
  constexpr int kRequests = 5000;
  std::string burst;
  for (int i = 0; i < kRequests; ++i) {
    burst += "<iq type='get' id='b" + std::to_string(i) +
             "' from='romeo@example.net/orchard'><query xmlns='jabber:iq:version'/></iq>";
  }
  // The message comes behind all 5000 requests, so it marks how far the reader has got. If
  // `messageServed` were true while writes are stalled, the reader would have worked through the
  // whole burst and its answers would be piling up in memory.
  served.wire->Inject(burst + "<message type='chat' from='romeo@example.net/orchard'><body>after</body></message>");
  EXPECT_FALSE(served.serve->Wait(300ms)) << "the burst ended serving";
  EXPECT_FALSE(messageServed) << "the reader went on while the writer was behind";
  served.wire->StallWrites(false);
  served.wire->Inject("<iq type='get' id='last' from='example.org'><ping xmlns='urn:xmpp:ping'/></iq>");
  std::size_t answers = 0;
  for (;;) {
    auto chunk = served.wire->NextWritten();
    ASSERT_TRUE(chunk) << "after " << answers << " answers";
    if (chunk->find("id='last'") != std::string::npos) break;
    // Adds 0 or 1 per chunk, so the count relies on one stanza per write. The 'last' request was
    // injected after the burst and its answer ends the loop; an answer lost or overtaken leaves
    // the total short of 5000.
    answers += chunk->find("<service-unavailable") != std::string::npos;
  }
  EXPECT_EQ(answers, static_cast<std::size_t>(kRequests));
  EXPECT_TRUE(messageServed);
  EXPECT_FALSE(served.serve->Wait(0ms));
}

// The read hooks frame each read: the stanzas of one read are handed on
// after `reading` and before `caughtUp`, and serving ends caught up.
TEST(SessionServe, ReadHooksFrameTheStanzasOfEachRead) {
  Router router;
  std::mutex mu;
  std::vector<std::string> log;
  auto note = [&](std::string what) {
    std::lock_guard lock(mu);
    log.push_back(std::move(what));
  };
  router.SetReadHooks([&] { note("reading"); }, [&] { note("caught up"); });
  router.AddMessageRoute("chat", "body", [&](const MessageHeader&, xml::ElementView m) -> std::optional<Error> {
    note(m.Child("body")->Text());
    return std::nullopt;
  });
  Served served(router);
  served.WaitServing();
  served.wire->Inject(
      "<message type='chat' from='romeo@example.net/orchard'><body>one</body></message>"
      "<message type='chat' from='romeo@example.net/orchard'><body>two</body></message>");
  // Returns false until "one" and two more entries are logged, then checks them once. In a log
  // such as reading, caught up, reading, one, two, caught up, the pair after "one" must be "two",
  // "caught up", which also shows that no hook ran between two stanzas of the same read.
  auto framed = [&] {
    std::lock_guard lock(mu);
    auto one = std::find(log.begin(), log.end(), "one");
    if (one == log.end() || log.end() - one < 3) return false;
    EXPECT_EQ(std::vector<std::string>(one + 1, one + 3), (std::vector<std::string>{"two", "caught up"}));
    // A reverse iterator made from `one` starts at the entry just before it, so this finds the
    // nearest earlier hook entry. It has to be "reading"; finding "caught up" would mean that the
    // message was handed on outside a read.
    const auto before = std::find_if(std::make_reverse_iterator(one), log.rend(),
                                     [](const std::string& e) { return e == "reading" || e == "caught up"; });
    EXPECT_TRUE(before != log.rend() && *before == "reading");
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool seen = false;
  while (!(seen = framed()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(seen) << "the messages were not handed on";
  served.session().Close();
  EXPECT_TRUE(served.serve->Wait(5s));
  std::lock_guard lock(mu);
  EXPECT_EQ(log.back(), "caught up");
}

// How the stream ends decides what Serve returns and what goes out last; a
// request in flight fails with Errc::Closed in every case.
TEST(SessionServe, EndsOfTheStream) {
  // Each row gets a fresh session, with `end` played by the test thread as the server. Errors that
  // the session detects itself are written out as a stream error before the closing tag; when the
  // connection is already gone, nothing more can go out.
  struct Case {
    const char* name;
    std::function<void(MemoryWire&)> end;
    std::optional<Errc> error;   // none: an orderly end
    std::string lastWritten;     // "" when nothing goes out
  };
  auto streamError = [](std::string_view condition) {
    return "<stream:error><" + std::string(condition) + " xmlns='" + std::string(kStreamsErrNs) +
           "'/></stream:error></stream:stream>";
  };
  const Case cases[] = {
      {"server closes the stream", [](MemoryWire& w) { w.Inject("</stream:stream>"); }, std::nullopt, "</stream:stream>"},
      {"connection drops", [](MemoryWire& w) { w.InjectEnd(); }, Errc::Closed, ""},
      {"transport error", [](MemoryWire& w) { w.InjectError(Error(Errc::Tls, "tls: decryption failed")); }, Errc::Tls, ""},
      {"server stream error",
       [](MemoryWire& w) {
         w.Inject("<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
       },
       Errc::Stream, "</stream:stream>"},
      {"malformed XML", [](MemoryWire& w) { w.Inject("<message><body>x</bdy></message>"); }, Errc::Xml,
       streamError("not-well-formed")},
      {"processing instruction", [](MemoryWire& w) { w.Inject("<?evil x?>"); }, Errc::XmlRestricted,
       streamError("restricted-xml")},
      {"stanza over the size limit, skipped, then the server closes",
       [](MemoryWire& w) {
         // The 4096-character body is well over the 1024 bytes allowed below, but one oversized
         // stanza costs only itself. The closing tag in the same chunk must still be recognised,
         // so the end counts as orderly.
         w.Inject("<message><body>" + std::string(4096, 'x') + "</body></message></stream:stream>");
       },
       std::nullopt, "</stream:stream>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router router;
    xml::ParserLimits limits;
    limits.maxStanzaBytes = 1024;
    Served served(router, limits);
    auto pending =
        std::async(std::launch::async, [&] { return served.session().SendIq(Context::Background(), Iq("get", "")); });
    // Waits until the request is on the wire, so that it is really in flight when the stream ends.
    // It also takes that chunk out of the way of the check on the last thing written.
    ASSERT_TRUE(served.wire->NextWritten());
    c.end(*served.wire);
    // Two layers: an empty optional means Serve has not returned in time, while the Result inside
    // tells how it ended. Check the outer one first, as the inner one can only be read if it is
    // there.
    auto result = served.serve->Wait();
    ASSERT_TRUE(result) << "Serve did not return";
    if (c.error) {
      ASSERT_FALSE(*result);
      EXPECT_EQ(result->error().code(), *c.error) << result->error().text();
    } else {
      EXPECT_TRUE(*result) << result->error().text();
    }
    if (c.lastWritten.empty()) {
      EXPECT_TRUE(served.wire->ExpectNoPacket(0ms));
    } else {
      EXPECT_TRUE(served.wire->Expect(c.lastWritten, 0ms));
    }
    EXPECT_TRUE(served.wire->Closed());
    auto iq = pending.get();
    ASSERT_FALSE(iq);
    EXPECT_EQ(iq.error().code(), Errc::Closed);
    auto late = served.session().SendIq(Context::Background(), Iq("get", ""));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "session closed");
  }
}

// The server's text ends up in a dialog: at most 300 characters of it,
// counted as characters, never cutting one in two, control characters
// escaped.
TEST(SessionServe, StreamErrorTextIsCutTo300Characters) {
  auto repeat = [](std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  const std::string e = "\xC3\xA9";  // two bytes, one character
  struct Case {
    std::string text;
    std::string shown;
  };
  // 300 two-byte characters are 600 bytes and still fit, so the limit is not in bytes. The 301st
  // is replaced by "...". In the third row, 299 x's and one four-byte character make 300: that
  // character stays whole and the second one is cut.
  const Case cases[] = {
      {repeat(e, 300), repeat(e, 300)},
      {repeat(e, 301), repeat(e, 300) + "..."},
      {repeat("x", 299) + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", repeat("x", 299) + "\xF0\x9F\x98\x80..."},
      // One line stays one line.
      {"down\nfor good", "down\\nfor good"},
  };
  for (const auto& c : cases) {
    // Traces the length because the texts are long; the four rows differ in it, at 600, 603, 306
    // and 14 bytes.
    SCOPED_TRACE(c.shown.size());
    Router router;
    Served served(router);
    served.WaitServing();
    served.wire->Inject("<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                        "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>" + c.text + "</text></stream:error>");
    auto result = served.serve->Wait();
    ASSERT_TRUE(result) << "Serve did not return";
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().text(), "stream error: system-shutdown (" + c.shown + ")");
  }
}

TEST(SessionServe, CloseFromAnotherThreadIsAnOrderlyEnd) {
  Router router;
  Served served(router);
  served.WaitServing();
  const Context lifetime = served.session().Lifetime();
  // A plain bool is enough only because the callback has to run before Close returns, which is
  // what the check after the call demands. Were it run later on the serving thread, this would
  // need synchronising.
  bool ended = false;
  const auto told = lifetime.OnDone([&] { ended = true; });
  EXPECT_FALSE(lifetime.Done());
  served.session().Close();
  // The session's lifetime ends with the call, before the stream is down.
  EXPECT_TRUE(ended);
  auto result = served.serve->Wait();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result) << result->error().text();
  EXPECT_TRUE(served.wire->Expect("</stream:stream>", 0ms));
  EXPECT_TRUE(served.wire->Closed());
}

// A peer that stops reading cannot hold a closing session open.
TEST(SessionServe, CloseEndsServingWhenThePeerStopsReading) {
  Router router;
  constexpr auto kGrace = 200ms;
  Served served(router, {}, kGrace);
  served.WaitServing();
  served.wire->StallWrites(true);
  // With writes stalled, Send cannot finish and gives up at its own 100ms deadline. That Timeout
  // belongs to the caller alone: the session stays open until Close.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 100ms);
  auto sent = served.session().Send(ctx, xml::Builder("presence").Finish());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), Errc::Timeout);
  // Taken before Close, so the measured span covers the whole grace period and any delay can only
  // lengthen it. Giving up on the stalled write still counts as an orderly end, hence the
  // successful result from Serve.
  const auto closing = std::chrono::steady_clock::now();
  served.session().Close();
  auto result = served.serve->Wait(10s);
  ASSERT_TRUE(result) << "Serve did not return";
  EXPECT_TRUE(*result) << result->error().text();
  EXPECT_TRUE(served.wire->Closed());
  // The stalled last write had its grace, no less.
  EXPECT_GE(std::chrono::steady_clock::now() - closing, kGrace);
}

TEST(SessionServe, WriteFailureEndsServing) {
  Router router;
  Served served(router);
  // Operations are counted from the start of the connection, so one past the current count arms
  // the next one to be made.
  served.wire->FailOperation(served.wire->Operations() + 1);
  // The failing write may hit the read loop or this send first: either way
  // the send fails or the session ends with the transport's error.
  auto sent = served.session().Send(Context::Background(), xml::Builder("presence").Finish());
  auto result = served.serve->Wait();
  ASSERT_TRUE(result);
  // Whichever side meets the failure, Serve must return an error. Send's own result is left open,
  // and its error text is checked only if it failed.
  ASSERT_FALSE(*result);
  if (!sent) {
    EXPECT_NE(sent.error().text(), "");
  }
  EXPECT_TRUE(served.session().Closed());
}

}  // namespace
}  // namespace xmpp
