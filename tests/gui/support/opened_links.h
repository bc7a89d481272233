#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace zelltest {

// Records the links the desktop was asked to open (install it with
// QDesktopServices::setUrlHandler for a scheme and the slot "open").
class OpenedLinks : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public Q_SLOTS:
  void open(const QUrl& url) { urls.append(url); }
};

}  // namespace zelltest
