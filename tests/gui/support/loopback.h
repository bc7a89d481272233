#pragma once
// Loopback addresses for tests that dial the client's server ports.
#include <QString>

namespace zelltest {

// True when nothing accepts connections on host's client ports (5222 and
// 5223), so a connection attempt there fails at once.
bool NothingListensOn(const QString& host);

}  // namespace zelltest
