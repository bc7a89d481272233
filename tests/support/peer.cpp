/*
 * Runs a scripted XMPP client as a Python child process and talks to it in JSON lines: commands go
 * to its stdin, events come back on its stdout. A reader thread appends each event to a log that
 * waiting calls search under one mutex, woken by a condition variable. A wait that matches an
 * event marks it taken, so one event answers one wait, yet the full log stays readable. The room,
 * message and query calls all go through one helper that sends a command and waits for its answer
 * or for an error naming that command.
 */
#include "support/peer.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "support/json_line.h"
#include "support/bed.h"

namespace zelltest {

// Returns as soon as the process and its reader thread run, without waiting for a login, so a
// caller can watch a login fail through the events. The JID that the peer reports is stored only
// by Start.
std::expected<std::unique_ptr<Peer>, std::string> Peer::Launch(const Bed& bed, const PeerOptions& options) {
  // An empty password stands for the bed's password of that user; a non-empty one is passed on as
  // given.
  std::vector<std::string> argv = {
      "/usr/bin/python3", ScriptsDir() + "/peer.py",
      "--jid", Bed::Jid(options.user),
      "--password", options.password.empty() ? Bed::Password(options.user) : options.password,
      "--ca", bed.CaFile(),
      "--resource", options.resource,
      "--timeout", std::to_string(options.timeout.count())};
  if (options.directTls) argv.push_back("--direct-tls");
  // slixmpp's own diagnostics go to a log in the bed directory, so that they
  // never mix with the output a test captures.
  static std::atomic<int> counter{0};
  // The counter is shared by all users of this test process, so a second peer of the same user
  // gets a log of its own: user2, user3, user2 give peer-user2-0.log, peer-user3-1.log,
  // peer-user2-2.log.
  const std::string log = bed.Dir() + "/peer-" + options.user + "-" + std::to_string(counter++) + ".log";
  auto process = ChildProcess::Spawn(argv, log);
  if (!process) return std::unexpected(process.error());
  std::unique_ptr<Peer> peer(new Peer(std::move(*process)));
  // The thread keeps a plain pointer to the Peer. That holds because the object stays at its heap
  // address while the unique_ptr is moved out to the caller, and because the destructor joins the
  // thread before the members go.
  peer->reader_ = std::thread([p = peer.get()] { p->ReadLoop(); });
  return peer;
}

std::expected<std::unique_ptr<Peer>, std::string> Peer::Start(const Bed& bed, const PeerOptions& options) {
  auto peer = Launch(bed, options);
  if (!peer) return peer;
  // Waiting for either outcome reports a refused login at once instead of after the full timeout.
  // The wait lasts 5 s longer than the timeout handed to the script, which leaves room for the
  // script's own error event to arrive. The event found here is taken, so later waits do not see
  // it.
  auto ready = (*peer)->WaitFor(
      [](const std::string& line) {
        auto event = JsonField(line, "event");
        return event == "ready" || event == "error";
      },
      options.timeout + 5s);
  if (!ready) return std::unexpected("peer " + options.user + " did not log in: " + ready.error());
  if (JsonField(*ready, "event") != "ready") return std::unexpected("peer " + options.user + " failed: " + *ready);
  (*peer)->jid_ = JsonField(*ready, "jid");
  return peer;
}

// Asks the peer to quit and gives it 3 s before killing it. The process must be gone before the
// join, since the reader blocks in read until stdout reaches its end, and the join must come
// before the members that the reader uses are destroyed.
Peer::~Peer() {
  if (!Ended()) {
    Send(R"({"cmd":"quit"})");
    process_.CloseStdin();
    if (!process_.Wait(3s)) process_.Kill();
  }
  process_.Kill();  // closes nothing yet; reaps
  if (reader_.joinable()) reader_.join();
}

void Peer::ReadLoop() {
  // Owned by the reader thread: the partial line between reads.
  std::string pending;
  char buf[8192];
  for (;;) {
    ssize_t n = read(process_.StdoutFd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // One read may end inside a line or hold several. After `{"a":1}` with its newline and then
    // `{"b"`, the first object becomes an event and `{"b"` stays pending until its newline
    // arrives. A last piece without a newline is dropped when the stream ends.
    pending.append(buf, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.empty()) continue;
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(line));
      // Both vectors grow under the same lock, because taken_[i] is the flag of events_[i].
      taken_.push_back(false);
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Set after the last event was stored, so a waiter that sees it has the complete log before it.
  ended_ = true;
  changed_.notify_all();
}

// The newline ends the command, so `json` must itself be free of raw line breaks.
bool Peer::Send(const std::string& json) { return process_.Write(json + "\n"); }

// Searches from the start of the log, so an untaken event that arrived before the call counts as
// well. `match` runs with the mutex held, which keeps the reader from adding events meanwhile; it
// should be quick and must not call back into this Peer.
std::expected<std::string, std::string> Peer::WaitFor(const std::function<bool(const std::string&)>& match,
                                                      std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  size_t checked = 0;  // events before this index did not match
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; checked < events_.size(); ++checked) {
      if (!taken_[checked] && match(events_[checked])) {
        taken_[checked] = true;
        return events_[checked];
      }
    }
    // Checked only after the scan, so an event written just before the peer ended is still found.
    if (ended_) break;
    // The deadline is fixed, so unrelated events do not prolong the wait. If events came in just
    // as it expired, `checked` is behind the log size and the loop scans them once more before
    // giving up.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && checked == events_.size()) break;
  }
  std::string seen;
  for (const auto& e : events_) seen += "\n  " + e.substr(0, 600);
  return std::unexpected(std::string(ended_ ? "peer ended" : "timed out") + " without the awaited event; events:" +
                         seen);
}

// Compares with the raw JSON line, so characters that JSON escapes must be given in their escaped
// form.
std::expected<std::string, std::string> Peer::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  std::string wanted(text);
  return WaitFor([&](const std::string& line) { return line.find(wanted) != std::string::npos; }, timeout);
}

std::expected<std::string, std::string> Peer::WaitForEvent(std::string_view event, std::string_view text,
                                                           std::chrono::milliseconds timeout) {
  std::string wanted_event(event), wanted_text(text);
  return WaitFor(
      [&](const std::string& line) {
        return JsonField(line, "event") == wanted_event && line.find(wanted_text) != std::string::npos;
      },
      timeout);
}

std::vector<std::string> Peer::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool Peer::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::expected<std::string, std::string> Peer::Command(const std::string& json, std::string_view cmd,
                                                      std::string_view event, std::string_view text) {
  if (!Send(json)) return std::unexpected("peer is gone");
  std::string wanted_cmd(cmd), wanted_event(event), wanted_text(text);
  // An error counts only if it names this command; one for another command stays untaken in the
  // log. The match takes the answer in both cases, so a failed command leaves nothing behind for
  // the next one.
  auto answer = WaitFor(
      [&](const std::string& line) {
        auto name = JsonField(line, "event");
        if (name == "error") return JsonField(line, "cmd") == wanted_cmd;
        return name == wanted_event && line.find(wanted_text) != std::string::npos;
      },
      std::chrono::seconds(20));
  if (!answer) return answer;
  if (JsonField(*answer, "event") == "error") return std::unexpected(*answer);
  return answer;
}

std::expected<std::string, std::string> Peer::Join(const std::string& room, const std::string& nick) {
  return Command(JsonObject({{"cmd", JsonQuote("join")}, {"room", JsonQuote(room)}, {"nick", JsonQuote(nick)}}),
                 "join", "joined", JsonQuote(room));
}

std::expected<std::string, std::string> Peer::SendMessage(const std::string& to, const std::string& type,
                                                          const std::string& body) {
  return Command(JsonObject({{"cmd", JsonQuote("send")},
                             {"to", JsonQuote(to)},
                             {"type", JsonQuote(type)},
                             {"body", JsonQuote(body)}}),
                 "send", "sent");
}

// Waits for the same "sent" event as SendMessage; since each answer is taken by one wait,
// consecutive calls do not share one.
std::expected<std::string, std::string> Peer::SendRaw(const std::string& xml) {
  return Command(JsonObject({{"cmd", JsonQuote("raw")}, {"xml", JsonQuote(xml)}}), "raw", "sent");
}

std::expected<std::string, std::string> Peer::Iq(const std::string& xml) {
  return Command(JsonObject({{"cmd", JsonQuote("iq")}, {"xml", JsonQuote(xml)}}), "iq", "iq_result");
}

std::expected<std::string, std::string> Peer::DiscoInfo(const std::string& jid) {
  return Command(JsonObject({{"cmd", JsonQuote("disco_info")}, {"jid", JsonQuote(jid)}}), "disco_info",
                 "disco_info");
}

std::expected<std::string, std::string> Peer::FindUpload() {
  return Command(R"({"cmd":"find_upload"})", "find_upload", "upload_service");
}

std::expected<std::string, std::string> Peer::Ping() { return Command(R"({"cmd":"ping"})", "ping", "pong"); }

std::expected<std::string, std::string> Peer::Kick(const std::string& room, const std::string& nick,
                                                   const std::string& reason) {
  return Command(JsonObject({{"cmd", JsonQuote("kick")},
                             {"room", JsonQuote(room)},
                             {"nick", JsonQuote(nick)},
                             {"reason", JsonQuote(reason)}}),
                 "kick", "kicked");
}

std::expected<std::string, std::string> Peer::SetRole(const std::string& room, const std::string& nick,
                                                      const std::string& role, const std::string& reason) {
  return Command(JsonObject({{"cmd", JsonQuote("role")},
                             {"room", JsonQuote(room)},
                             {"nick", JsonQuote(nick)},
                             {"role", JsonQuote(role)},
                             {"reason", JsonQuote(reason)}}),
                 "role", "role");
}

// Takes an account's bare JID where SetRole takes a nick: in XMPP rooms an affiliation belongs to
// the account, a role to the occupant present.
std::expected<std::string, std::string> Peer::SetAffiliation(const std::string& room,
                                                             const std::string& bareJid,
                                                             const std::string& affiliation) {
  return Command(JsonObject({{"cmd", JsonQuote("affiliation")},
                             {"room", JsonQuote(room)},
                             {"jid", JsonQuote(bareJid)},
                             {"affiliation", JsonQuote(affiliation)}}),
                 "affiliation", "affiliation");
}

std::expected<std::string, std::string> Peer::Ban(const std::string& room, const std::string& bareJid,
                                                  const std::string& reason) {
  return Command(JsonObject({{"cmd", JsonQuote("ban")},
                             {"room", JsonQuote(room)},
                             {"jid", JsonQuote(bareJid)},
                             {"reason", JsonQuote(reason)}}),
                 "ban", "banned");
}

std::expected<std::string, std::string> Peer::Destroy(const std::string& room, const std::string& reason,
                                                      const std::string& venue) {
  return Command(JsonObject({{"cmd", JsonQuote("destroy")},
                             {"room", JsonQuote(room)},
                             {"reason", JsonQuote(reason)},
                             {"venue", JsonQuote(venue)}}),
                 "destroy", "destroyed");
}

}  // namespace zelltest
