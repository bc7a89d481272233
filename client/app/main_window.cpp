#include "app/main_window.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/compose_drafts.h"
#include "app/send.h"
#include "app/split_pane.h"
#include "app/tab_marks.h"

namespace zell {
namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QMenu* AddMenu(QMenuBar* bar, const char* objectName, const char* title) {
  QMenu* menu = bar->addMenu(Text(title));
  menu->setObjectName(Text(objectName));
  return menu;
}

template <class Fn>
QAction* AddItem(QMenu* menu, const char* objectName, const char* label, Fn&& action) {
  QAction* item = menu->addAction(Text(label));
  item->setObjectName(Text(objectName));
  QObject::connect(item, &QAction::triggered, menu, std::forward<Fn>(action));
  return item;
}

void BuildMenus(AppState& state, const sdk::LoginInfo& login, sdk::XmppClient& client) {
  QMenuBar* ma = state.w->menuBar();
  ma->setObjectName(QStringLiteral("ma"));
  // Every menu is drawn in the window, also on desktops with a global menu
  // bar, where the Greek labels would otherwise move away from it.
  ma->setNativeMenuBar(false);

  QMenu* menu_help = AddMenu(ma, "menu_help", "ζ");
  AddItem(menu_help, "mit", "about zell", [&state] { AboutCommand(state); });
  menu_help->addSeparator();
  QMainWindow* window = state.w.get();
  AddItem(menu_help, "quit", "Quit", [window] { window->close(); });

  QMenu* menu_changeroom = AddMenu(ma, "menu_changeroom", "β");
  AddItem(menu_changeroom, "mib", "Join a room",
          [&state, &login, &client] { JoinRoomCommand(state, login, client); });
  AddItem(menu_changeroom, "mic", "upload a file", [&state, &client] { UploadFileCommand(state, client); });

  QMenu* menu_configureview = AddMenu(ma, "menu_configureview", "γ");
  AddItem(menu_configureview, "mia", "configure message view", [&state] { ConfigureViewCommand(state); });
  AddItem(menu_configureview, "mis", "clear chat window", [&state] { ClearChatCommand(state); });

  QMenu* menu_messageoptions = AddMenu(ma, "menu_messageoptions", "Σ");
  AddItem(menu_messageoptions, "bit", "mark selected message as read",
          [&state, &client] { MarkAsReadCommand(state, client); });
  AddItem(menu_messageoptions, "bia", "toggle replying to message",
          [&state] { ToggleReplyingCommand(state); });
}

// Ctrl+Tab and Ctrl+PageDown show the next tab, Ctrl+Shift+Tab and
// Ctrl+PageUp the previous one, wherever the focus is in the window. The
// keys belong to the window's contents, which a dialog disables.
void AddTabSwitchKeys(QWidget& contents, ConversationTabs& tabs) {
  const struct {
    QKeyCombination key;
    int step;
  } keys[] = {{Qt::CTRL | Qt::Key_Tab, 1},
              {Qt::CTRL | Qt::Key_PageDown, 1},
              {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
              {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
              {Qt::CTRL | Qt::Key_PageUp, -1}};
  for (const auto& k : keys) {
    auto* shortcut = new QShortcut(QKeySequence(k.key), &contents);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &tabs, [&tabs, step = k.step] { tabs.ShowNextTab(step); });
  }
}

// The unwrapped welcome text is wider than the window; it scrolls rather
// than forcing the window wider than its initial 500 by 500.
QWidget* WelcomeContent() {
  auto* label = new QLabel(Text(kWelcomeText));
  label->setObjectName(QStringLiteral("welcomeText"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("welcome"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(label);
  return scroll;
}

}  // namespace

void BuildMainWindow(AppState& state, const sdk::LoginInfo& login, sdk::XmppClient& client) {
  state.w = std::make_unique<QMainWindow>();
  state.w->setObjectName(QStringLiteral("w"));
  state.w->setWindowTitle(Text(kWindowTitle));
  state.w->resize(kWindowSize, kWindowSize);

  auto* entry = new QPlainTextEdit;
  entry->setObjectName(QStringLiteral("entry"));
  entry->setPlaceholderText(Text(kEntryPlaceholder));
  // Enter goes into the text and Tab on to the Send button; no key sends.
  entry->setTabChangesFocus(true);
  entry->setAccessibleName(QStringLiteral("Message"));

  auto* sendbtn = new QPushButton(QStringLiteral("Send"));
  sendbtn->setObjectName(QStringLiteral("sendbtn"));
  // The button fills its pane; a fixed-height button would cap the compose
  // bar's height and with it the main divider.
  sendbtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  QObject::connect(sendbtn, &QPushButton::clicked, sendbtn,
                   [&state, entry, &client] { SendAction(state, *entry, client); });

  BuildMenus(state, login, client);

  auto* tabs = new ConversationTabs;
  state.tabs = tabs;
  state.tabs->setObjectName(QStringLiteral("tabs"));
  state.tabs->setTabPosition(QTabWidget::North);
  // The tab bar's own accessible name is its shown tab's label.
  state.tabs->setAccessibleName(QStringLiteral("Conversations"));
  state.tabs->addTab(WelcomeContent(), Text(kWelcomeTabLabel));

  auto* composeBar = new SplitPane(Qt::Horizontal, entry, sendbtn, 0.5);
  composeBar->setObjectName(QStringLiteral("composeBar"));
  auto* mainSplit = new SplitPane(Qt::Vertical, state.tabs, composeBar, 0.5);
  mainSplit->setObjectName(QStringLiteral("mainSplit"));
  state.w->setCentralWidget(mainSplit);

  // Focus: tabs, the shown tab's list, entry, Send.
  tabs->SetFocusAfterContents(entry);
  KeepDraftPerTab(*tabs, *entry);
  QWidget::setTabOrder(entry, sendbtn);
  AddTabSwitchKeys(*mainSplit, *tabs);
}

}  // namespace zell
