#pragma once
// The run-on-UI-thread queue. Any thread may queue a step; the steps run on
// the UI thread one at a time, in the order queued. Queuing never waits for
// the step to run. Steps queued after the application object is gone are
// dropped. The whole thread map: docs/architecture.md.
#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace zell {

template <class Fn>
void RunOnUiThread(Fn&& step) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(app, std::forward<Fn>(step), Qt::QueuedConnection);
}

}  // namespace zell
