/*
 * Runs the bed script as a child process to start, control and stop the test server, and turns a
 * failed run or a non-zero status into an error string. Start picks a fresh run directory and
 * hands over to RunStart, which Restart uses again on the same directory; later commands find the
 * server by that directory. RunStart also points this process's OpenSSL environment at the CA the
 * script reports. Shared keeps one bed for the process and decides from the options and the killed
 * flag whether to restart it.
 */
#include "support/bed.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <unistd.h>

namespace zelltest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's name, and its GoogleTest shard when it runs in parts, so
// the parts of one run keep apart run directories.
std::string ProgramName() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string name = ec ? std::string("e2e") : exe.filename().string();
  // With the index 2, a program named chat_e2e uses the directory chat_e2e-shard2.
  if (const char* shard = std::getenv("GTEST_SHARD_INDEX")) name += std::string("-shard") + shard;
  return name;
}

// Removes run directories left by earlier runs of this program whose process
// is gone; the newest stay readable until the next run.
void RemoveStaleRuns(const fs::path& parent) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    // Start names run directories pid-counter and strtol stops at the dash, so 4711-0 gives 4711;
    // a name without a leading number gives 0.
    const long pid = std::strtol(name.c_str(), nullptr, 10);
    // Zero and negative values must not reach kill, which would take them as process groups.
    if (pid <= 0 || pid == getpid()) continue;
    // Signal 0 only tests whether the process exists; EPERM means it does, under another user, so
    // its directory stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    fs::remove_all(entry.path(), ec);
  }
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::string RunsDir() { return std::string(ZELL_BINARY_DIR) + "/testbed-runs"; }
std::string ScriptsDir() { return std::string(ZELL_SOURCE_DIR) + "/tests/testbed"; }

std::string Bed::Password(std::string_view user) { return "secret-" + std::string(user); }
std::string Bed::Jid(std::string_view user) { return std::string(user) + "@" + Domain(); }
std::string Bed::Room(std::string_view local) { return std::string(local) + "@" + MucDomain(); }

std::expected<std::unique_ptr<Bed>, std::string> Bed::Start(const BedOptions& options) {
  // Only the presence of the variable counts, and it is tested before any directory is made or
  // removed.
  if (std::getenv("ZELL_NETNS") == nullptr) {
    return std::unexpected(
        "not inside a test bed namespace: run this program through tests/testbed/in-netns "
        "(ctest does so)");
  }
  static std::atomic<int> counter{0};
  const fs::path parent = fs::path(RunsDir()) / ProgramName();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected("cannot make " + parent.string() + ": " + ec.message());
  RemoveStaleRuns(parent);
  // The counter keeps several beds of one process apart: 4711-0, then 4711-1.
  const fs::path dir = parent / (std::to_string(getpid()) + "-" + std::to_string(counter++));
  // RemoveStaleRuns skips this pid, so leftovers of an older process that had the same pid are
  // cleared here.
  fs::remove_all(dir, ec);
  // Certificates and account files are shared by every run on this machine.
  std::unique_ptr<Bed> bed(new Bed(dir.string(), (fs::path(RunsDir()) / "cache").string()));
  // On failure the unique_ptr destroys the bed, and its destructor runs the stop command on
  // whatever a half-done start left behind.
  if (auto started = bed->RunStart(options); !started) return std::unexpected(started.error());
  return bed;
}

// options_ and serverKilled_ change only once the script has succeeded, so after a failed restart
// of a killed server the next call of Shared tries again.
std::expected<void, std::string> Bed::RunStart(const BedOptions& options) {
  std::vector<std::string> argv = {ScriptsDir() + "/bed", "start",     "--dir",     dir_,
                                   "--cache",             cache_,      "--server",  options.server,
                                   "--profile",           options.profile, "--tls", options.tls,
                                   "--srv",               options.srv};
  for (const auto& [user, password] : options.extraUsers) {
    argv.push_back("--extra-user");
    argv.push_back(user + ":" + password);
  }
  auto result = RunCommand(argv, 60s);
  if (!result) return std::unexpected("bed start: " + result.error());
  if (result->status != 0) {
    return std::unexpected("bed start failed (status " + std::to_string(result->status) + "):\n" + result->err);
  }
  // JsonField gives an empty string both for output that is not a JSON object and for an object
  // without this member, so one check covers both.
  caFile_ = JsonField(result->out, "ca");
  if (caFile_.empty()) return std::unexpected("bed start printed no CA file:\n" + result->out + result->err);
  // A missing value becomes 0, since strtod finds no number in an empty string.
  startSeconds_ = std::strtod(JsonField(result->out, "elapsed").c_str(), nullptr);
  options_ = options;
  serverKilled_ = false;
  // OpenSSL reads these when a context loads its default verify paths.
  setenv("SSL_CERT_FILE", caFile_.c_str(), 1);
  // A directory set here would still be searched beside the CA file.
  unsetenv("SSL_CERT_DIR");
  return {};
}

Bed::~Bed() {
  // Nothing to report to: a failed stop leaves the namespace wrapper to end
  // whatever is left.
  (void)RunCommand({ScriptsDir() + "/bed", "stop", "--dir", dir_}, 20s);
}

std::expected<void, std::string> Bed::Restart(const BedOptions& options) { return RunStart(options); }

std::expected<void, std::string> Bed::ServerCommand(const std::string& verb, std::chrono::seconds timeout) {
  auto result = RunCommand({ScriptsDir() + "/bed", verb, "--dir", dir_}, timeout);
  if (!result) return std::unexpected(result.error());
  if (result->status != 0) return std::unexpected("bed " + verb + ": " + result->err);
  return {};
}

std::expected<void, std::string> Bed::KillServer() {
  auto killed = ServerCommand("kill-server", 10s);
  // Set only when the command succeeded; Shared reads the flag to decide on a restart.
  if (killed) serverKilled_ = true;
  return killed;
}

std::expected<void, std::string> Bed::RestartServer() {
  auto restarted = ServerCommand("restart-server", 40s);
  if (restarted) serverKilled_ = false;
  return restarted;
}

// Freezing leaves serverKilled_ alone, so Shared would hand out a frozen bed as it is; the test
// that freezes must thaw.
std::expected<void, std::string> Bed::FreezeServer() { return ServerCommand("freeze-server", 10s); }

std::expected<void, std::string> Bed::ThawServer() { return ServerCommand("thaw-server", 10s); }

std::expected<std::string, std::string> Bed::Shell(const std::string& command) {
  auto result = RunCommand({ScriptsDir() + "/bed", "shell", "--dir", dir_, command}, 30s);
  if (!result) return std::unexpected(result.error());
  if (result->status != 0) return std::unexpected("bed shell: " + result->out + result->err);
  return Trim(result->out);
}

// The file follows the server of the last successful start. A log that cannot be opened gives an
// empty string, the same as an empty log.
std::string Bed::ServerLog() const {
  std::ifstream in(fs::path(dir_) / (options_.server == "ejabberd" ? "ejabberd/logs/ejabberd.log" : "prosody.log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The returned pointer is not owning and stays the same across restarts, because Restart works on
// the existing object. A failed first start leaves no bed behind, so the next call starts afresh.
std::expected<Bed*, std::string> Shared(const BedOptions& options) {
  // The one bed of this test program, made on first use; tests run on one
  // thread, the mutex only guards against helpers that call from others.
  static std::mutex mutex;
  static std::unique_ptr<Bed> bed;
  std::lock_guard lock(mutex);
  if (!bed) {
    auto started = Bed::Start(options);
    if (!started) return std::unexpected(started.error());
    bed = std::move(*started);
  } else if (!(bed->Options() == options) || bed->ServerKilled()) {
    // Asking for the default options and then for profile no-plus restarts here; asking for
    // no-plus once more does not, unless the server was killed in between.
    if (auto restarted = bed->Restart(options); !restarted) return std::unexpected(restarted.error());
  }
  return bed.get();
}

}  // namespace zelltest
