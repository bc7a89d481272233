#include "support/loopback.h"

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

}  // namespace zelltest
