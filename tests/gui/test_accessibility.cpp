// The window as assistive technology reads it: each row's accessible name
// is what the row shows, said as words; the message list, the entry, the
// tab bar and the subject are named; the keyboard opens a row's menu; the
// list and the tab bar show where the keyboard focus is.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/tabs.h"
#include "conversation/row_details.h"
#include "support/addresses.h"
#include "support/pixels.h"
#include "support/records.h"
#include "support/utf8.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/message_list.h"
#include "timeline/row_text_picker.h"
#include "timeline/spoken_row.h"

namespace {

using zelltest::U;

constexpr const char* kRoom = "ring@conference.example.test";
const std::string kPictureLink = "https://images.example.test:8443/zell.png";

zell::Message PrivateMessage() {
  zell::Message m = zelltest::MakeMessage("bob", "psst, *only* you");
  m.Raw.Type = "chat";
  return m;
}

zell::Message Picture() {
  zell::Message m = zelltest::MakeMessage("carol", "look " + kPictureLink);
  m.ImageLink = kPictureLink;
  m.Image.Own = QSize(320, 200);
  return m;
}

// The first interface under `root` (itself included) that `match` takes,
// depth first; the children of lists are not walked.
QAccessibleInterface* Find(QAccessibleInterface* root,
                           const std::function<bool(QAccessibleInterface*)>& match) {
  if (root == nullptr) return nullptr;
  if (match(root)) return root;
  if (root->role() == QAccessible::List) return nullptr;
  for (int i = 0; i < root->childCount(); ++i) {
    if (QAccessibleInterface* found = Find(root->child(i), match)) return found;
  }
  return nullptr;
}

QAccessibleInterface* Named(QAccessibleInterface* root, QAccessible::Role role, const QString& name) {
  return Find(
      root, [&](QAccessibleInterface* i) { return i->role() == role && i->text(QAccessible::Name) == name; });
}

// The texts of the actions of the popup menu that opens after `open`.
QStringList MenuOpenedBy(const std::function<void()>& open, QPoint* at = nullptr) {
  QStringList items;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (const QAction* a : menu->actions()) items << a->text();
    if (at != nullptr) *at = menu->pos();
    menu->close();
  });
  open();
  return items;
}

}  // namespace

Q_DECLARE_METATYPE(zell::Message)

class AccessibilityTest : public QObject {
  Q_OBJECT

  sdk::LoginInfo login_;
  std::unique_ptr<sdk::XmppClient> client_;
  std::unique_ptr<zell::ThemeInstaller> theme_;
  std::unique_ptr<zell::AppState> state_;
  std::shared_ptr<zell::MucTab> tab_;

  zell::MessageListView& View() const { return *qobject_cast<zell::MessageListView*>(tab_->Scroller.data()); }

  void Append(zell::Message m) {
    tab_->Messages.push_back(std::move(m));
    zell::RefreshMessageList(*tab_);
    QCoreApplication::processEvents();
  }

 private Q_SLOTS:
  void init() {
    login_.DisplayName = "me";
    theme_ = std::make_unique<zell::ThemeInstaller>(*qApp, std::make_unique<zell::myTheme>());
    theme_->SetVariant(zell::ThemeVariant::Light);
    state_ = std::make_unique<zell::AppState>();
    client_ = std::make_unique<sdk::XmppClient>(login_);
    zell::BuildMainWindow(*state_, login_, *client_);
    zell::addChatTab(*state_, true, zelltest::J(kRoom), "me");
    tab_ = state_->chatTabs.Find(kRoom);
    QVERIFY(tab_ != nullptr);
    state_->tabs->setCurrentWidget(tab_->Scroller);
    state_->w->show();
    QVERIFY(QTest::qWaitForWindowExposed(state_->w.get()));
  }
  void cleanup() {
    tab_.reset();
    state_.reset();
    client_.reset();
    theme_.reset();
  }

  void spokenRow_data() {
    QTest::addColumn<zell::Message>("record");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("Markdown marks dropped, a link by its text")
        << zelltest::MakeMessage("alice",
                                 "**Markdown** works:\n\n- *emphasis*\n- a [link](https://example.test/docs)")
        << U("alice: Markdown works: emphasis a link");
    QTest::newRow("private message") << PrivateMessage() << U("private message from bob: psst, only you");
    QTest::newRow("picture by its host")
        << Picture()
        << U("carol: look https://images.example.test:8443/zell.png; picture from images.example.test");
    zell::Message waiting = Picture();
    waiting.Image = {};
    QTest::newRow("no picture before it arrives")
        << waiting << U("carol: look https://images.example.test:8443/zell.png");
    zell::Message edited = zelltest::MakeMessage("alice", "fixed");
    edited.More.Change().Edited = QDateTime::currentDateTime();
    QTest::newRow("edited") << edited << U("alice: fixed; edited");
    zell::Message retracted = zelltest::MakeMessage("bob", "removed by a moderator: spam");
    retracted.Retracted = true;
    QTest::newRow("removal notice") << retracted << U("bob: removed by a moderator: spam");
    zell::Message reacted = zelltest::MakeMessage("alice", "party");
    reacted.More.Change().Reactions = std::make_shared<zell::RowReactions>();
    reacted.More.Get().Reactions->Put(0, "bob", {"\xf0\x9f\x91\x8d"});
    reacted.More.Get().Reactions->Put(0, "carol", {"\xf0\x9f\x91\x8d", "\xf0\x9f\x8e\x89"});
    QTest::newRow("reactions with their counts")
        << reacted << U("alice: party; reactions: \xf0\x9f\x91\x8d 2, \xf0\x9f\x8e\x89 1");
    zell::Message failed = zelltest::MakeMessage("You", "hello");
    failed.SendFailure = "forbidden";
    failed.More.Change().Edited = QDateTime::currentDateTime();
    QTest::newRow("edited and not sent, in the row's order")
        << failed << U("You: hello; edited; not sent: forbidden");
    zell::Message notice = zelltest::MakeMessage("", "bob changed the subject to: rings");
    notice.RoomNotice = true;
    QTest::newRow("room notice: no author") << notice << U("bob changed the subject to: rings");
  }
  void spokenRow() {
    QFETCH(zell::Message, record);
    QFETCH(QString, spoken);
    QCOMPARE(zell::SpokenRow(record), spoken);
  }

  void spokenRowHasTheRowsTime() {
    zell::Message m = zelltest::MakeMessage("alice", "hi");
    m.Sent = QDateTime(QDate(2026, 3, 1), QTime(14, 5));
    QCOMPARE(zell::SpokenRow(m), U("alice, ") + zell::ShortSentTime(m) + U(": hi"));
  }

  void hugeMessageIsCut() {
    // Half a megabyte of Markdown, marks and all: a bounded name, quickly.
    std::string huge;
    while (huge.size() < 512 * 1024) huge += "**word** [link](https://example.test/x) \xc3\xa9 ";
    const QString spoken = zell::SpokenRow(zelltest::MakeMessage("alice", huge));
    QVERIFY(spoken.startsWith(U("alice: word link \xc3\xa9 word")));
    QVERIFY2(spoken.size() <= zell::kSpokenTextMax + 16, qPrintable(QString::number(spoken.size())));
    QVERIFY(spoken.endsWith(QChar(0x2026)));
  }

  // The tree as Qt hands it to AT-SPI: named widgets, and one list item per
  // row named as the row is said.
  void accessibleTree() {
    zell::ShowMessageListSubjectLine(*tab_, U("all about rings"));
    Append(zelltest::MakeMessage("alice", "hello **room**"));
    Append(PrivateMessage());
    Append(Picture());
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(state_->w.get());
    QVERIFY(window != nullptr);

    // The tab list itself is said by its shown tab, as Qt names it.
    QVERIFY(Find(window, [](QAccessibleInterface* i) {
              return i->text(QAccessible::Name) == U("Conversations") &&
                     Named(i, QAccessible::PageTabList, U("ring")) != nullptr;
            }) != nullptr);
    QVERIFY(Named(window, QAccessible::EditableText, U("Message")) != nullptr);
    // The subject line sits in the list's margin, where the tree does not
    // reach; the list says the subject as its description.
    auto* subjectLine = View().findChild<QWidget*>(QStringLiteral("roomSubjectLine"));
    QVERIFY(subjectLine != nullptr);
    QCOMPARE(QAccessible::queryAccessibleInterface(subjectLine)->text(QAccessible::Name), U("Subject"));

    QAccessibleInterface* list = Named(window, QAccessible::List, U("Messages"));
    QVERIFY(list != nullptr);
    QCOMPARE(list->text(QAccessible::Description), U("Subject: all about rings"));
    QCOMPARE(list->childCount(), 3);
    const QString names[] = {U("alice: hello room"), U("private message from bob: psst, only you"),
                             zell::SpokenRow(Picture())};
    for (int row = 0; row < 3; ++row) {
      QAccessibleInterface* item = list->child(row);
      QVERIFY(item != nullptr);
      QCOMPARE(item->role(), QAccessible::ListItem);
      QCOMPARE(item->text(QAccessible::Name), names[row]);
    }
    QCOMPARE(list->child(1)->text(QAccessible::Description), QString::fromLatin1(zell::kPrivateMessage));

    // A reaction arriving changes the name the row is said by.
    tab_->Messages[0].More.Change().Reactions = std::make_shared<zell::RowReactions>();
    tab_->Messages[0].More.Get().Reactions->Put(0, "bob", {"\xf0\x9f\x8e\x89"});
    zell::RefreshMessageRow(*tab_, 0);
    QCOMPARE(list->child(0)->text(QAccessible::Name), U("alice: hello room; reactions: \xf0\x9f\x8e\x89 1"));
  }

  void keyboardOpensTheCurrentRowsMenu() {
    Append(zelltest::MakeMessage("alice", "plain words"));
    Append(zelltest::MakeMessage(
        "bob", "see [the docs](https://example.test/docs) or [more](https://example.test/more)"));
    View().setFocus();
    const auto current = [&](int row) { View().setCurrentIndex(View().model()->index(row, 0)); };

    current(1);
    const QStringList withLink{QString::fromLatin1(zell::kCopyText), QString::fromLatin1(zell::kCopyLink)};
    QCOMPARE(MenuOpenedBy([&] { QTest::keyClick(&View(), Qt::Key_Menu); }), withLink);
    QPoint at;
    QCOMPARE(MenuOpenedBy([&] { QTest::keyClick(&View(), Qt::Key_F10, Qt::ShiftModifier); }, &at), withLink);
    // At the row, not wherever the pointer is.
    const QRect row = View().visualRect(View().model()->index(1, 0));
    QVERIFY2(QRect(View().viewport()->mapToGlobal(row.topLeft()), row.size()).contains(at),
             qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));

    // The first link of the row is what "copy link" copies.
    std::unique_ptr<QMenu> menu = View().TextPicker().KeyboardMenu();
    QVERIFY(menu != nullptr);
    menu->actions().at(1)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), U("https://example.test/docs"));
    menu->actions().at(0)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), U("see the docs or more"));

    current(0);
    QCOMPARE(MenuOpenedBy([&] { QTest::keyClick(&View(), Qt::Key_Menu); }),
             QStringList{QString::fromLatin1(zell::kCopyText)});
    // Other keys are the list's as before.
    QTest::keyClick(&View(), Qt::Key_Down);
    QCOMPARE(View().currentIndex().row(), 1);
  }

  // Moving back from the entry with Shift+Tab reaches the list, then the
  // tab bar; each shows a ring it did not show before.
  void focusIsVisible() {
    Append(zelltest::MakeMessage("alice", "hello"));
    auto* entry = state_->w->findChild<QPlainTextEdit*>(QStringLiteral("entry"));
    QTabBar* bar = state_->tabs->tabBar();
    QCOMPARE(View().focusPolicy(), Qt::StrongFocus);
    QVERIFY(bar->focusPolicy() & Qt::TabFocus);
    state_->w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(state_->w.get()));
    entry->setFocus();
    QTRY_VERIFY(entry->hasFocus());

    const auto shot = [](QWidget* w) {
      QCoreApplication::processEvents();
      return w->grab().toImage();
    };
    const QImage listBefore = shot(&View());
    const QImage barBefore = shot(bar);
    const QRect viewportBefore = View().viewport()->geometry();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(View().hasFocus());
    // The ring in the list's frame, in the highlight colour.
    const QPoint frame(0, View().height() / 2);
    const QRgb highlight = View().palette().color(QPalette::Highlight).rgb() & 0xffffff;
    QCOMPARE(zelltest::ColourAt(shot(&View()), frame), highlight);
    QVERIFY(zelltest::ColourAt(listBefore, frame) != highlight);
    // The ring is drawn in the list's frame: the rows keep their place.
    QCOMPARE(View().viewport()->geometry(), viewportBefore);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(bar->hasFocus());
    QVERIFY(shot(bar) != barBefore);
  }
};

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
