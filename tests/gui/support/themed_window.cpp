/*
 * Fills the inherited application state with a window holding one welcome tab, then adds rooms
 * through addChatTab and looks them up by address.
 */
#include "support/themed_window.h"

#include <QListView>
#include <QTest>
#include <QWidget>

#include "app/tabs.h"
#include "support/addresses.h"

namespace zelltest {

// Members initialise in declaration order, so the palette and style sheet are saved before the
// installer exists.
InstalledTheme::InstalledTheme()
    : palette_(QApplication::palette()),
      styleSheet_(qApp->styleSheet()),
      installer_(std::make_unique<zell::ThemeInstaller>(*qApp, std::make_unique<zell::myTheme>())) {
  installer_->SetVariant(zell::ThemeVariant::Light);
}

InstalledTheme::~InstalledTheme() {
  // The installer goes first, so nothing it does while ending can override the values restored
  // below.
  installer_.reset();
  qApp->setStyleSheet(styleSheet_);
  QApplication::setPalette(palette_);
}

ThemedWindow::ThemedWindow(WindowLayout layout) {
  a = qApp;
  w = std::make_unique<QMainWindow>();
  tabs = new zell::ConversationTabs;
  tabs->addTab(new QWidget, layout.welcome);
  // The window takes ownership of the tabs here.
  w->setCentralWidget(tabs);
  w->resize(layout.size);
  w->show();
}

zell::ConversationTabs& ThemedWindow::Tabs() const { return *static_cast<zell::ConversationTabs*>(tabs); }

std::shared_ptr<zell::MucTab> ThemedWindow::AddRoom(const char* address, const RoomTab& how) {
  zell::addChatTab(*this, true, J(address), how.nick);
  auto tab = chatTabs.Find(address);
  if (tab != nullptr && how.show) tabs->setCurrentWidget(tab->Scroller);
  return tab;
}

bool ThemedWindow::Exposed() const { return QTest::qWaitForWindowExposed(w.get()); }

}  // namespace zelltest
