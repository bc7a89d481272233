/*
 * Builds the window around a tab widget with one blank page. setCentralWidget gives the window
 * ownership of the tabs, so they are deleted with it.
 */
#include "support/app_window.h"

#include <QMainWindow>
#include <QTabWidget>
#include <QWidget>

namespace zelltest {

std::unique_ptr<zell::AppState> ShownWindowWithWelcomeTab(QSize size) {
  auto state = std::make_unique<zell::AppState>();
  state->w = std::make_unique<QMainWindow>();
  state->tabs = new QTabWidget;
  state->tabs->addTab(new QWidget, QStringLiteral("welcome"));
  state->w->setCentralWidget(state->tabs);
  state->w->resize(size);
  state->w->show();
  return state;
}

}  // namespace zelltest
