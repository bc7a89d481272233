#pragma once
// A check at the entry points that only the UI thread may call: those that
// touch widgets, dialogs or a tab's Messages. Other threads queue a step
// (app/ui_queue.h) instead. Debug builds stop at a call from another thread;
// other builds compile the check away.
#include <QCoreApplication>
#include <QThread>

namespace zell {

inline void AssertUiThread() {
  Q_ASSERT_X(QCoreApplication::instance() != nullptr &&
                 QThread::currentThread() == QCoreApplication::instance()->thread(),
             "AssertUiThread", "a UI-thread-only function was called from another thread");
}

}  // namespace zell
