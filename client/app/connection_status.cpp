#include "app/connection_status.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include "base/ui_thread.h"

namespace zell {
namespace {

QLabel* FindLabel(const QMainWindow& window) {
  return window.findChild<QLabel*>(QString::fromLatin1(kConnectionStatusName));
}

}  // namespace

void ShowConnectionStatus(QMainWindow& window, const QString& text) {
  AssertUiThread();
  QLabel* label = FindLabel(window);
  if (label == nullptr) {
    if (text.isEmpty()) return;  // nothing to hide: keep the window as built
    // A label of its own rather than the bar's message, which a menu
    // item's (empty) status tip would clear.
    label = new QLabel;
    label->setObjectName(QString::fromLatin1(kConnectionStatusName));
    label->setTextFormat(Qt::PlainText);
    window.statusBar()->addWidget(label, 1);
  }
  label->setText(text);
  window.statusBar()->setVisible(!text.isEmpty());
}

QString ConnectionStatus(const QMainWindow& window) {
  const QLabel* label = FindLabel(window);
  if (label == nullptr || window.statusBar()->isHidden()) return {};
  return label->text();
}

}  // namespace zell
