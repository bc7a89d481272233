#include "support/handler_run.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QTabWidget>
#include <chrono>

#include "app/ui_queue.h"

namespace zelltest {

HandlerRun::HandlerRun(std::shared_ptr<zell::Notifier> notifier) : state(std::make_unique<zell::AppState>()) {
  state->a = qApp;
  state->w = std::make_unique<QMainWindow>();
  state->tabs = new QTabWidget(state->w.get());
  login.DisplayName = "alice";
  client = std::make_unique<sdk::XmppClient>(login);
  // Every notification at once: how often they come is notice_policy's.
  handlers = zell::MakeInboundHandlers(*state, login, std::move(notifier), {},
                                       {.interval = std::chrono::milliseconds(0)});
}

std::deque<zell::Message> HandlerRun::Rows(const char* address) const {
  // The queue runs its steps in slices, and a slow machine can leave some
  // for a later turn of the loop.
  QDeadlineTimer deadline(10000);
  do {
    QCoreApplication::processEvents();
  } while (!zell::UiQueue::Instance().Idle() && !deadline.hasExpired());
  auto tab = state->chatTabs.Find(address);
  return tab ? tab->Messages : std::deque<zell::Message>{};
}

}  // namespace zelltest
