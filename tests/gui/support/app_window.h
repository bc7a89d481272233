#pragma once

#include <memory>

#include <QSize>

#include "app/app_state.h"

namespace zelltest {

// The application's state with its main window shown: a tab widget holding
// a welcome tab, as the program starts, for tests that add chat tabs to it.
// The caller waits for the window to be exposed.
std::unique_ptr<zell::AppState> ShownWindowWithWelcomeTab(QSize size = QSize(600, 400));

}  // namespace zelltest
