#pragma once
// Loopback addresses for tests that dial the client's server ports.
#include <QString>

namespace zelltest {

// True when nothing accepts connections on host's client ports (5222 and
// 5223), so a connection attempt there fails at once.
bool NothingListensOn(const QString& host);

// A loopback address (127.x.y.z, picked at random) on which nothing listens
// on the client's ports, so a test may dial it or serve there itself; empty
// only when every try was taken.
QString FreeLoopbackHost();

}  // namespace zelltest
