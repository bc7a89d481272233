#pragma once
// The loopback test bed (tests/testbed/bed, driven through zelltest::Bed)
// for a Qt test program. The program re-runs itself inside a private
// network namespace through tests/testbed/in-netns, starts the bed there
// before any thread exists, and stops it at the end. Main thread only.
//
//   int main(int argc, char** argv) {
//     return zelltest::RunWithBed(argc, argv, [&] { ...QTest::qExec... });
//   }
#include <QString>
#include <functional>
#include <string>

namespace zelltest {

struct BedInfo {
  QString dir;
  QString ca;
};

// The bed of this process, once RunWithBed has started it.
const BedInfo& CurrentBed();

// Outside a namespace: re-runs this program through in-netns and returns
// its status (or runs `tests` right away when that is impossible, leaving
// CurrentBed() empty so the tests can skip). Inside: starts the bed, points
// OpenSSL's trust store at its CA, runs `tests`, stops the bed.
int RunWithBed(int argc, char** argv, const std::function<int()>& tests);

// Starts the bed again with another profile ("default", "garbage", ...:
// tests/testbed/bed profiles); false on failure.
bool RestartBed(const std::string& profile);
// Runs "bed shell" with a Prosody admin command; false on failure.
bool BedShell(const std::string& command);
// Ends the XMPP server with SIGKILL, without closing its streams.
bool KillBedServer();

}  // namespace zelltest
