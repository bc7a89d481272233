#pragma once
// The program's main window as it starts, for tests that add conversations
// to it: the application's state with its window, whose conversation tabs
// hold a welcome tab, under the program's theme and style.
#include <QPalette>
#include <QSize>
#include <QString>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/tab_marks.h"
#include "theme/theme_apply.h"

namespace zelltest {

// The theme of a ThemedWindow, its first base: installed before the window
// is made, gone after it, leaving the application's palette and style sheet
// as they were.
class InstalledTheme {
 protected:
  InstalledTheme();
  ~InstalledTheme();
  InstalledTheme(const InstalledTheme&) = delete;
  InstalledTheme& operator=(const InstalledTheme&) = delete;

  QPalette palette_;
  QString styleSheet_;
  std::unique_ptr<zell::ThemeInstaller> installer_;
};

struct WindowLayout {
  QSize size{600, 400};
  QString welcome = QStringLiteral("welcome");  // the welcome tab's label
};

struct RoomTab {
  std::string nick = "me";
  bool show = true;  // made the shown tab
};

// Made and shown on the UI thread, light until the test switches the
// variant (Theme().SetVariant). Torn down as the program's state is: the
// window before the records it shows, then the theme.
class ThemedWindow : private InstalledTheme, public zell::AppState {
 public:
  explicit ThemedWindow(WindowLayout layout = {});

  zell::ThemeInstaller& Theme() const { return *installer_; }
  zell::ConversationTabs& Tabs() const;
  // The room's tab, added at the end unless it is there already.
  std::shared_ptr<zell::MucTab> AddRoom(const char* address, const RoomTab& how = {});
  // Waits until the window is on the screen.
  [[nodiscard]] bool Exposed() const;
};

}  // namespace zelltest
