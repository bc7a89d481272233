// Fuzzes what a room and its server send to a client that uses the room: a
// client made by CreateClient, served on a memory session, joins a room,
// self-pings its occupant address and reads a page of the room's archive;
// a second session is served with the liveness check on. The input is the
// server's side, one part a step, parts separated by a NUL byte:
//   1. the answer to the join presence: the room's presences (the user's
//      own, with its status codes), messages, anything;
//   2. the answer to the self-ping;
//   3. the answer to the archive query, its results and its end;
//   4. when present, the answer to the liveness ping of the second session.
// In a part, "{id}" becomes the id of the step's request and "{queryid}"
// the archive query's id. After each part the server asks the client
// something of its own; once that is answered the client has read the whole
// part, and a step still waiting is cancelled, so a part that does not
// answer costs no timeout (a part that leaves an element open, swallowing
// the question, costs a short one and ends the steps).
// Entry points checked at exit (support/entry_points.h): the room joined
// (MucClient::Join, ReadMucUser), the user's own presence reported
// (internalHandleOwnPresence, sdk/src/rooms.cpp), the user's own exit with a
// cause the room gave, a self-ping answered (SelfPing), an archive page with
// messages decoded (ArchiveClient::Query, FetchRoomArchivePage) and the
// liveness check's ping sent (Session::Impl::LivenessLoop).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "sdk/archive.h"
#include "sdk/client.h"
#include "sdk/rooms.h"
#include "support/entry_points.h"
#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/stanzas.h"
#include "support/written.h"
#include "xmpp/muc_self_ping.h"
#include "xmpp/session.h"

namespace {

using namespace std::chrono_literals;

enum Point : std::size_t { kJoined, kOwnPresence, kOwnExit, kSelfPing, kArchive, kLiveness };
fuzz::EntryPoints reached{"room joined",        "own room presence reported", "own exit with a cause",
                          "self-ping answered", "archive page decoded",       "liveness ping sent"};

constexpr std::string_view kRoom = "lounge@conference.example.org";
constexpr std::string_view kOccupant = "lounge@conference.example.org/me";
// Bounds on waiting for the client: for what it will write (a slow machine
// must not lose a seed's step), and for the rest of a part that leaves the
// stream inside an element, where the server's question goes unread.
constexpr auto kStepBound = 2s;
constexpr auto kStuckBound = 20ms;

// The next thing the client writes that `wanted` accepts, passing over the
// rest; none when the session closes or `bound` passes first.
std::optional<std::string> AwaitWrite(zelltest::MemoryWire& wire, const xmpp::Session& session,
                                      const std::function<bool(std::string_view)>& wanted,
                                      std::chrono::milliseconds bound = kStepBound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (auto written = wire.NextWritten(std::min<std::chrono::milliseconds>(bound, 10ms))) {
      if (wanted(*written)) return written;
    } else if (session.Closed()) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool Has(std::string_view written, std::string_view what) {
  return written.find(what) != std::string_view::npos;
}

// The server's side of the room's session. It reads the stream it sends as
// the client will, to know whether its own question after a part is read as
// a stanza: after a part that leaves an element open it is not, and nothing
// after it is either.
class Script {
 public:
  Script(zelltest::MemoryWire& wire, const xmpp::Session& session) : wire_(wire), session_(session) {
    (void)lookahead_.Feed(fuzz::kClientStreamHeader);
  }

  // Whether a step may still be answered.
  bool Readable() const { return readable_ && !session_.Closed(); }

  // One step: `call` runs on a thread of its own; its request is the first
  // write `isRequest` accepts; `part` answers it, then the server's own
  // question. Once that is answered, or cannot be, `cancel` ends a call
  // still waiting, whose result `call` has by its return.
  void Step(std::string_view part, const std::function<bool(std::string_view)>& isRequest,
            const std::function<void()>& call, const std::function<void()>& cancel) {
    auto pending = std::async(std::launch::async, call);
    if (auto request = AwaitWrite(wire_, session_, isRequest)) {
      std::string answer = fuzz::Replace(part, "{id}", fuzz::AttrValue(*request, "id"));
      answer = fuzz::Replace(answer, "{queryid}", fuzz::AttrValue(*request, "queryid"));
      const std::string sync = "fuzz-sync-" + std::to_string(++steps_);
      answer += "<iq type='get' id='" + sync + "' from='example.org'><sync xmlns='urn:zell:fuzz'/></iq>";
      readable_ = ReadsAsStanza(answer, sync);
      wire_.Inject(answer);
      (void)AwaitWrite(
          wire_, session_, [&](std::string_view w) { return Has(w, sync); },
          readable_ ? kStepBound : kStuckBound);
    }
    cancel();
    pending.get();
  }

 private:
  // Whether `bytes` end with a stanza whose id is `id`, read as the client reads.
  bool ReadsAsStanza(std::string_view bytes, std::string_view id) {
    if (!lookahead_.Feed(bytes)) return false;
    bool read = false;
    while (auto event = lookahead_.Next()) {
      const auto* stanza = std::get_if<xmpp::xml::Stanza>(&*event);
      read = stanza && stanza->Root().Attr("id") == id;
    }
    return read;
  }

  zelltest::MemoryWire& wire_;
  const xmpp::Session& session_;
  xmpp::xml::StreamParser lookahead_;
  bool readable_ = true;
  int steps_ = 0;
};

void CountOwnPresence(const sdk::RoomPresence& presence) {
  reached.Hit(kOwnPresence);
  if (presence.State == sdk::Occupancy::Left && presence.Cause != sdk::LeftCause::Other)
    reached.Hit(kOwnExit);
}

// The room's steps on one served session.
void RoomSteps(sdk::XmppClient& client, const std::vector<std::string_view>& parts) {
  auto fake = zelltest::MakeMemoryConnection(true);
  auto wire = fake.wire;
  const auto me = xmpp::Jid::Parse("me@example.org/zell").value();
  auto served = zelltest::ServeMadeSession(std::move(fake.connection), client.Multiplexer,
                                           {.info = zelltest::BoundTo(me)});
  if (!served->Made()) return;
  client.Session.store(*served->Made());
  xmpp::Session& session = served->session();
  const auto occupant = xmpp::Jid::Parse(kOccupant).value();
  const auto room = xmpp::Jid::Parse(kRoom).value();
  Script script(*wire, session);

  {
    auto [ctx, cancel] = xmpp::Context::WithCancel(xmpp::Context::Background());
    script.Step(
        parts[0], [](std::string_view w) { return Has(w, "<presence") && Has(w, "protocol/muc"); },
        [&, c = ctx] {
          if (client.MucClient.Join(c, session, occupant)) reached.Hit(kJoined);
        },
        cancel);
  }
  if (parts.size() > 1 && script.Readable()) {
    auto [ctx, cancel] = xmpp::Context::WithCancel(xmpp::Context::Background());
    script.Step(
        parts[1], [](std::string_view w) { return Has(w, "urn:xmpp:ping") && Has(w, kOccupant); },
        [&, c = ctx] {
          if (xmpp::SelfPing(c, session, occupant) != xmpp::SelfPingAnswer::Unknown) reached.Hit(kSelfPing);
        },
        cancel);
  }
  if (parts.size() > 2 && script.Readable()) {
    // The archive is read under the client's own context: ending it is the
    // only way to end a page nobody answers; nothing after this needs it.
    script.Step(
        parts[2], [](std::string_view w) { return Has(w, "urn:xmpp:mam:2"); },
        [&] {
          auto page = client.FetchRoomArchivePage(room, sdk::RoomArchiveRequest{.max = 10});
          if (page && !page->messages.empty()) reached.Hit(kArchive);
        },
        [&] { client.CtxCancel(); });
  }
  wire->InjectEnd();
  (void)served->Wait(kStepBound);
  client.Session.store(nullptr);
}

// A session served with a short liveness check: once the stream is quiet the
// client pings; `part` answers it, and the check goes on to its next ping or
// ends the session. Short times: the check waits out the whole answer time.
void LivenessStep(sdk::XmppClient& client, std::string_view part) {
  auto fake = zelltest::MakeMemoryConnection(true);
  auto wire = fake.wire;
  const auto me = xmpp::Jid::Parse("me@example.org/zell").value();
  auto served =
      zelltest::ServeMadeSession(std::move(fake.connection), client.Multiplexer,
                                 {.info = zelltest::BoundTo(me), .liveness = xmpp::Liveness{2ms, 10ms}});
  if (!served->Made()) return;
  const xmpp::Session& session = served->session();
  const auto isPing = [](std::string_view w) { return Has(w, "urn:xmpp:ping"); };
  if (auto ping = AwaitWrite(*wire, session, isPing)) {
    reached.Hit(kLiveness);
    wire->Inject(fuzz::Replace(part, "{id}", fuzz::AttrValue(*ping, "id")));
    // An answer that counts brings the next ping after the next quiet spell;
    // one that does not ends the session when the answer time is up.
    (void)AwaitWrite(*wire, session, isPing);
  }
  wire->InjectEnd();
  (void)served->Wait(kStepBound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> parts;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at; (at = input.find('\0')) != std::string_view::npos; input.remove_prefix(at + 1)) {
    parts.push_back(input.substr(0, at));
  }
  parts.push_back(input);

  sdk::LoginInfo login;
  login.User = "me@example.org";
  login.DisplayName = "me";
  auto client = sdk::CreateClient(
      login, [](sdk::XmppClient&, const sdk::XMPPChatMessage&) {},
      [](sdk::XmppClient&, std::shared_ptr<xmpp::MucChannel>, const sdk::XMPPChatMessage&) {},
      [](sdk::XmppClient&, const xmpp::Jid&, sdk::ChatState) {},
      [](sdk::XmppClient&, const xmpp::Jid&, const std::string&) {},
      [](sdk::XmppClient&, const xmpp::Jid&, const std::string&) {});
  if (!client) return 0;
  (*client)->OwnPresenceHandler = [](sdk::XmppClient&, const sdk::RoomPresence& p) { CountOwnPresence(p); };
  (*client)->SendErrorHandler = [](sdk::XmppClient&, const sdk::MessageError&) {};

  RoomSteps(**client, parts);
  if (parts.size() > 3) LivenessStep(**client, parts[3]);
  return 0;
}
