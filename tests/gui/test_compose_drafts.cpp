// The compose entry keeps a draft per conversation tab: switching tabs
// keeps the text of the tab left and brings back the one of the tab shown,
// and the Send action sends only the draft of the tab shown, to that tab,
// also when the send fails after the user has moved on.
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include "app/compose_drafts.h"
#include "app/dialogs.h"
#include "app/send.h"
#include "app/tabs.h"
#include "support/addresses.h"
#include "support/themed_window.h"
#include "support/utf8.h"
#include "support/widgets.h"

namespace {

using zelltest::J;
using zelltest::U;

constexpr const char* kAnna = "anna@example.test";
constexpr const char* kBert = "bert@example.test";

}  // namespace

class ComposeDraftsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<zelltest::ThemedWindow> state_;
  std::unique_ptr<sdk::XmppClient> client_;
  std::unique_ptr<QPlainTextEdit> entry_;

  std::shared_ptr<zell::MucTab> Tab(const char* key) { return state_->chatTabs.Find(key); }
  void Show(const char* key) { state_->tabs->setCurrentWidget(Tab(key)->Scroller.data()); }
  QString Entry() const { return entry_->toPlainText(); }
  // The send fails without a session; its error dialog is dismissed.
  bool DismissError() {
    QMessageBox* box = nullptr;
    for (int i = 0; i < 200 && !(box = zelltest::VisibleTopLevel<QMessageBox>(zell::kErrorDialog)); ++i) {
      QTest::qWait(10);
    }
    if (box == nullptr) return false;
    box->close();
    QCoreApplication::processEvents();
    return true;
  }
  std::vector<std::string> Sent(const char* key) {
    std::vector<std::string> texts;
    for (const auto& m : Tab(key)->Messages) texts.push_back(m.Content);
    return texts;
  }

 private Q_SLOTS:
  void init() {
    state_ = std::make_unique<zelltest::ThemedWindow>();
    sdk::LoginInfo login;
    login.User = "me@example.test";
    client_ = std::make_unique<sdk::XmppClient>(login);
    entry_ = std::make_unique<QPlainTextEdit>();
    zell::KeepDraftPerTab(*state_->tabs, *entry_);
    // One-to-one tabs show what is sent at once.
    for (const char* peer : {kAnna, kBert}) zell::addChatTab(*state_, false, J(peer), "me");
  }
  void cleanup() {
    state_->tasks.JoinAll();
    QCoreApplication::processEvents();
    entry_.reset();
    client_.reset();
    state_.reset();
  }

  void draftsFollowTheirTabs() {
    Show(kAnna);
    entry_->setPlainText(U("für Anna\nzwei Zeilen"));
    Show(kBert);
    QCOMPARE(Entry(), QString());
    entry_->setPlainText(U("for Bert"));
    state_->tabs->setCurrentIndex(0);  // the welcome tab has a draft too
    QCOMPARE(Entry(), QString());
    entry_->setPlainText(U("welcome"));
    Show(kAnna);
    QCOMPARE(Entry(), U("für Anna\nzwei Zeilen"));
    Show(kBert);
    QCOMPARE(Entry(), U("for Bert"));
    // Emptied, it stays empty.
    entry_->clear();
    Show(kAnna);
    Show(kBert);
    QCOMPARE(Entry(), QString());
    state_->tabs->setCurrentIndex(0);
    QCOMPARE(Entry(), U("welcome"));
  }

  void sendTakesOnlyTheShownTabsDraft() {
    Show(kAnna);
    entry_->setPlainText(U("for Anna"));
    Show(kBert);
    entry_->setPlainText(U("for Bert"));
    zell::SendAction(*state_, *entry_, *client_);
    QCOMPARE(Entry(), QString());
    QCOMPARE(Sent(kBert), std::vector<std::string>{"for Bert"});
    QVERIFY(Sent(kAnna).empty());
    // The failed send's text comes back into the entry, the tab being shown.
    QVERIFY(DismissError());
    QCOMPARE(Entry(), U("for Bert"));

    entry_->clear();
    Show(kAnna);
    QCOMPARE(Entry(), U("for Anna"));
    zell::SendAction(*state_, *entry_, *client_);
    // Moved on before the failure came back: it goes into no other draft.
    Show(kBert);
    QVERIFY(DismissError());
    QCOMPARE(Entry(), QString());
    QCOMPARE(Sent(kAnna), std::vector<std::string>{"for Anna"});
    QCOMPARE(Sent(kBert), std::vector<std::string>{"for Bert"});
  }
};

QTEST_MAIN(ComposeDraftsTest)
#include "test_compose_drafts.moc"
