#include "support/netns_bed.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zelltest {
namespace {

BedInfo bed;

const std::string kScripts = ZELL_SOURCE_DIR "/tests/testbed";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command, returning its standard output and exit status.
std::pair<std::string, int> Run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

const std::string kRuns = ZELL_BINARY_DIR "/testbed-runs";

// Starts (or restarts) the bed in `dir`; the CA file, or empty on failure.
QString StartIn(const std::string& dir, const std::string& profile) {
  auto [out, status] = Run(kScripts + "/bed start --dir " + Quote(dir) + " --cache " +
                           Quote(kRuns + "/cache") + " --profile " + Quote(profile));
  // stdout is the one JSON line; the bed's progress goes to stderr.
  const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(out).trimmed()).object();
  if (status != 0 || !info.contains(QStringLiteral("ca"))) {
    std::fprintf(stderr, "bed start failed (status %d):\n%s\n", status, out.c_str());
    return {};
  }
  return info.value(QStringLiteral("ca")).toString();
}

}  // namespace

const BedInfo& CurrentBed() { return bed; }

int RunWithBed(int argc, char** argv, const std::function<int()>& tests) {
  if (std::getenv("ZELL_NETNS") == nullptr) {
    const bool possible = ::geteuid() == 0 && ::access("/usr/bin/prosody", X_OK) == 0;
    if (!possible) return tests();  // CurrentBed() stays empty: the tests skip
    std::vector<char*> args;
    std::string wrapper = kScripts + "/in-netns";
    args.push_back(wrapper.data());
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(wrapper.c_str(), args.data());
    std::perror("exec in-netns");
    return 2;
  }

  const std::string dir = kRuns + "/gui-" + std::to_string(::getpid());
  const QString ca = StartIn(dir, "default");
  if (ca.isEmpty()) return 1;
  bed.dir = QString::fromStdString(dir);
  bed.ca = ca;
  // Before any thread starts: OpenSSL reads these when it loads its store.
  ::setenv("SSL_CERT_FILE", bed.ca.toLocal8Bit().constData(), 1);
  ::unsetenv("SSL_CERT_DIR");

  const int result = tests();
  Run(kScripts + "/bed stop --dir " + Quote(dir) + " >/dev/null 2>&1");
  return result;
}

bool RestartBed(const std::string& profile) {
  return !bed.dir.isEmpty() && !StartIn(bed.dir.toStdString(), profile).isEmpty();
}

bool KillBedServer() {
  return !bed.dir.isEmpty() &&
         Run(kScripts + "/bed kill-server --dir " + Quote(bed.dir.toStdString()) + " 2>&1").second == 0;
}

bool BedShell(const std::string& command) {
  if (bed.dir.isEmpty()) return false;
  return Run(kScripts + "/bed shell --dir " + Quote(bed.dir.toStdString()) + " " + Quote(command) + " 2>&1")
             .second == 0;
}

}  // namespace zelltest
