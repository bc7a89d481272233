#pragma once
// The loopback test bed seen from a GoogleTest program: a real XMPP server,
// DNS and a test CA inside the private network namespace that
// tests/testbed/in-netns gives each e2e test binary (CTest runs every e2e
// binary through it). Include this one header for the bed, its peers and
// its processes.
//
//   auto bed = zelltest::Shared({.profile = "no-plus"});   // one per binary
//   ASSERT_TRUE(bed) << bed.error();
//   auto peer = zelltest::Peer::Start(**bed, {.user = "user2"});
//   ASSERT_TRUE(peer) << peer.error();
//   (*peer)->Join((*bed)->Room("lobby"), "bob");
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_line.h"
#include "support/peer.h"
#include "support/process.h"

namespace zelltest {

// What `tests/testbed/bed start` is asked for. The names are those of the
// bed script (tests/testbed/bed profiles lists the profiles):
//   server  "prosody" | "ejabberd"
//   profile "default", "plain-only", "no-plus", "no-direct-tls", "no-starttls",
//           "wrong-cert", "sha256-only", "stalling", "stalling-tls",
//           "garbage", "garbage-tls", "stripped-plus", "slow-login", "bind-other",
//           "bad-cert-refused", "bad-cert-reset", "hostile-server"
//   tls     "any" | "1.2" | "1.3"   (the TLS versions the server accepts)
//   srv     "both" | "xmpps" | "xmpp" | "none" | "dot" | "dot-both" | "servfail" | "nodata"
struct BedOptions {
  std::string server = "prosody";
  std::string profile = "default";
  std::string tls = "any";
  std::string srv = "both";
  // Accounts beyond user1..user4, as (local part, password).
  std::vector<std::pair<std::string, std::string>> extraUsers{};

  bool operator==(const BedOptions&) const = default;
};

// One running bed. Start() blocks until every port accepts connections; the
// destructor stops everything the bed started. Owned by the test thread.
class Bed {
 public:
  // Also points OpenSSL's default trust store at the bed's CA:
  // SSL_CERT_FILE is set to CaFile() and SSL_CERT_DIR is unset (this
  // machine's environment sets both to the system store). Call it before the
  // test starts threads that read the environment.
  static std::expected<std::unique_ptr<Bed>, std::string> Start(const BedOptions& options = {});

  ~Bed();
  Bed(const Bed&) = delete;
  Bed& operator=(const Bed&) = delete;

  // Stops the running server and starts again with other options in the same
  // directory (certificates and accounts are reused; about 0.15 s).
  std::expected<void, std::string> Restart(const BedOptions& options);
  // Ends the XMPP server with SIGKILL (no stream close); DNS stays up.
  // Shared() restarts a killed server on its next call.
  std::expected<void, std::string> KillServer();
  bool ServerKilled() const { return serverKilled_; }
  // Starts a killed Prosody again on the data it had (accounts, room
  // archives), as a crashed server comes back; rooms that were not
  // persistent are made anew on their next join.
  std::expected<void, std::string> RestartServer();
  // Stops the XMPP server with SIGSTOP (its connections stay open but
  // nothing answers) and lets it go on with SIGCONT.
  std::expected<void, std::string> FreezeServer();
  std::expected<void, std::string> ThawServer();
  // Runs one Prosody admin shell command, e.g. "c2s:close('user1@example.test')".
  std::expected<std::string, std::string> Shell(const std::string& command);

  const BedOptions& Options() const { return options_; }
  // Seconds the last start took, as the bed script measured it.
  double StartSeconds() const { return startSeconds_; }
  const std::string& Dir() const { return dir_; }
  const std::string& CaFile() const { return caFile_; }
  // The server's own log since the last start (Prosody: debug level, every
  // stanza; ejabberd: info level).
  std::string ServerLog() const;

  static std::string Domain() { return "example.test"; }
  static std::string MucDomain() { return "conference.example.test"; }
  static std::string UploadDomain() { return "upload.example.test"; }
  // A name that resolves to 127.0.0.1 for helper servers (images).
  static std::string ImagesDomain() { return "images.example.test"; }
  // "user1" .. "user4" exist on every server profile.
  static std::string Password(std::string_view user);
  static std::string Jid(std::string_view user);
  // local@conference.example.test; rooms are made on first join.
  static std::string Room(std::string_view local);
  // A members-only room without members: every join is refused
  // (registration-required).
  static std::string MembersOnlyRoom() { return Room("members"); }

 private:
  Bed(std::string dir, std::string cache) : dir_(std::move(dir)), cache_(std::move(cache)) {}
  std::expected<void, std::string> RunStart(const BedOptions& options);
  // Runs `bed <verb> --dir DIR` on this bed's server.
  std::expected<void, std::string> ServerCommand(const std::string& verb, std::chrono::seconds timeout);

  std::string dir_;
  std::string cache_;
  std::string caFile_;
  BedOptions options_;
  double startSeconds_ = 0;
  bool serverKilled_ = false;
};

// The bed shared by the tests of this binary: started on first use, restarted
// in place when a test asks for other options, stopped at exit. Tests that
// share it must leave it as they found it apart from a killed server (use
// fresh room names).
std::expected<Bed*, std::string> Shared(const BedOptions& options = {});

// Where test runs keep their beds: $ZELL_BINARY_DIR/testbed-runs.
std::string RunsDir();
// tests/testbed in the source tree.
std::string ScriptsDir();

}  // namespace zelltest
