#include "support/loopback.h"

#include <QRandomGenerator>
#include <QTcpSocket>

namespace zelltest {

bool NothingListensOn(const QString& host) {
  for (quint16 port : {quint16{5222}, quint16{5223}}) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (socket.waitForConnected(1000)) return false;
  }
  return true;
}

QString FreeLoopbackHost() {
  // The whole of 127/8 is loopback; a random address keeps test programs
  // running side by side, and anything of the user's, apart.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto* random = QRandomGenerator::global();
    const QString host = QStringLiteral("127.%1.%2.%3")
                             .arg(random->bounded(1, 255))
                             .arg(random->bounded(0, 256))
                             .arg(random->bounded(1, 255));
    if (NothingListensOn(host)) return host;
  }
  return {};
}

}  // namespace zelltest
