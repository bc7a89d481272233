#pragma once
// A scripted XMPP peer (tests/testbed/peer.py, slixmpp) that tests drive with
// JSON commands and whose events they wait for. See peer.py for every
// command and event.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/process.h"

namespace zelltest {

class Bed;

struct PeerOptions {
  std::string user = "user2";
  std::string password{};  // empty: the bed's password for `user`
  std::string resource = "peer";
  bool directTls = false;  // 5223 instead of STARTTLS on 5222
  std::chrono::seconds timeout{15};  // login and per-request limit inside the peer
};

using namespace std::chrono_literals;

class Peer {
 public:
  // Starts the peer and waits until it has logged in (event "ready").
  static std::expected<std::unique_ptr<Peer>, std::string> Start(const Bed& bed, const PeerOptions& options = {});
  // Starts without waiting for the login (for tests of a failing login).
  static std::expected<std::unique_ptr<Peer>, std::string> Launch(const Bed& bed, const PeerOptions& options = {});

  ~Peer();  // says quit, waits briefly, then kills
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The bound full address once ready ("user2@example.test/peer").
  const std::string& Jid() const { return jid_; }

  // Sends one command line (a JSON object; see JsonObject/JsonQuote).
  bool Send(const std::string& json);

  // Waits for the first event not yet taken by an earlier wait that
  // satisfies `match`, takes it and returns the line. On timeout the error
  // lists the events seen.
  std::expected<std::string, std::string> WaitFor(const std::function<bool(const std::string&)>& match,
                                                  std::chrono::milliseconds timeout = 10s);
  // ... whose line contains `text`.
  std::expected<std::string, std::string> WaitFor(std::string_view text, std::chrono::milliseconds timeout = 10s);
  // ... whose "event" field is `event` and whose line contains `text`.
  std::expected<std::string, std::string> WaitForEvent(std::string_view event, std::string_view text = {},
                                                       std::chrono::milliseconds timeout = 10s);
  // Every event line so far, taken or not, in arrival order.
  std::vector<std::string> Events() const;
  // True once the peer's stdout has ended (it exited).
  bool Ended() const;

  // Commands with their answer awaited. Each returns the answering event line,
  // or an error holding the "error" event or the timeout.
  std::expected<std::string, std::string> Join(const std::string& room, const std::string& nick);
  std::expected<std::string, std::string> SendMessage(const std::string& to, const std::string& type,
                                                      const std::string& body);
  // A stanza exactly as given.
  std::expected<std::string, std::string> SendRaw(const std::string& xml);
  // An IQ exactly as given (an id is added when missing); the answering
  // "iq_result" event, a result or an error.
  std::expected<std::string, std::string> Iq(const std::string& xml);
  std::expected<std::string, std::string> DiscoInfo(const std::string& jid);
  std::expected<std::string, std::string> FindUpload();
  // Round trip through the server: every stanza sent before has reached it.
  std::expected<std::string, std::string> Ping();
  // As the room's moderator or owner (the peer joined it first).
  std::expected<std::string, std::string> Kick(const std::string& room, const std::string& nick,
                                               const std::string& reason = {});
  // Grants or revokes voice: "visitor", "participant" or "moderator".
  std::expected<std::string, std::string> SetRole(const std::string& room, const std::string& nick,
                                                  const std::string& role, const std::string& reason = {});
  // "owner", "admin", "member" or "none" for the account `bareJid`.
  std::expected<std::string, std::string> SetAffiliation(const std::string& room, const std::string& bareJid,
                                                         const std::string& affiliation);
  std::expected<std::string, std::string> Ban(const std::string& room, const std::string& bareJid,
                                              const std::string& reason = {});
  std::expected<std::string, std::string> Destroy(const std::string& room, const std::string& reason = {},
                                                  const std::string& venue = {});

 private:
  explicit Peer(ChildProcess process) : process_(std::move(process)) {}
  void ReadLoop();
  // Sends `json`, then waits for `event` or an "error" event about `cmd`.
  std::expected<std::string, std::string> Command(const std::string& json, std::string_view cmd,
                                                  std::string_view event, std::string_view text = {});

  ChildProcess process_;
  std::string jid_;
  std::thread reader_;
  // Guarded by mutex_: written by the reader thread, read by the test thread.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<bool> taken_;
  bool ended_ = false;
};

}  // namespace zelltest
