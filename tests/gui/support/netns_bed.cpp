#include "support/netns_bed.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/bed.h"

namespace zelltest {
namespace {

// The bed RunWithBed started for this program's run of its tests, and what
// the tests read of it; set before the tests start, cleared after them.
std::unique_ptr<Bed> running;
BedInfo info;

}  // namespace

const BedInfo& CurrentBed() { return info; }

int RunWithBed(int argc, char** argv, const std::function<int()>& tests) {
  if (std::getenv("ZELL_NETNS") == nullptr) {
    const bool possible = ::geteuid() == 0 && ::access("/usr/bin/prosody", X_OK) == 0;
    if (!possible) return tests();  // CurrentBed() stays empty: the tests skip
    std::vector<char*> args;
    std::string wrapper = ScriptsDir() + "/in-netns";
    args.push_back(wrapper.data());
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(wrapper.c_str(), args.data());
    std::perror("exec in-netns");
    return 2;
  }

  // Before any thread starts: Bed::Start points OpenSSL's trust store at the
  // bed's CA through the environment, which OpenSSL reads when it loads it.
  auto started = Bed::Start();
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  running = std::move(*started);
  info = {QString::fromStdString(running->Dir()), QString::fromStdString(running->CaFile())};

  const int result = tests();
  info = {};
  running.reset();
  return result;
}

bool RestartBed(const std::string& profile) {
  if (!running) return false;
  auto restarted = running->Restart({.profile = profile});
  if (!restarted) std::fprintf(stderr, "%s\n", restarted.error().c_str());
  return restarted.has_value();
}

bool KillBedServer() { return running && running->KillServer().has_value(); }

bool BedShell(const std::string& command) { return running && running->Shell(command).has_value(); }

}  // namespace zelltest
