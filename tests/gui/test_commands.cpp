// The Send action and the menu commands, driven through their dialogs, on a
// client without a session: what is shown, what changes, and what does not.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QtTest>
#include <cstring>
#include <mutex>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/dialogs.h"
#include "app/send.h"
#include "app/tabs.h"
#include "app/upload_progress.h"
#include "support/addresses.h"
#include "support/output_capture.h"
#include "support/records.h"
#include "support/utf8.h"
#include "support/widgets.h"

using zelltest::VisibleTopLevel;

namespace {
using zelltest::U;
using zelltest::J;

// The lines logged on "zell.client", from any thread, while a test listens.
struct ClientLog {
  // Held while a line is appended, because Qt calls the message handler on whichever thread logs,
  // and commands log from background tasks too.
  std::mutex mu;
  QStringList lines;
};
// A Qt message handler is a plain function and cannot carry state, so the test that listens
// publishes its log here. Null means nobody listens, and Listen then passes every message on.
ClientLog* listening = nullptr;
// The handler that was installed before Listen, as returned by qInstallMessageHandler. Listen
// forwards to it, and a test puts it back when it has finished listening.
QtMessageHandler passOn = nullptr;

// Keeps a message only if its category is exactly "zell.client", and swallows it so that it does
// not reach the test output. Everything else, a "zell.pictures" line for example, goes to the
// previous handler. The category pointer is tested before strcmp, which must not be given null.
void Listen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (listening != nullptr && context.category != nullptr && std::strcmp(context.category, "zell.client") == 0) {
    std::lock_guard lock(listening->mu);
    listening->lines << text;
    return;
  }
  passOn(type, context, text);
}

using zelltest::MakeMessage;

// A record of a received stanza of `type`; MakeMessage's records are local.
zell::Message Received(zell::Message m, std::string type = "groupchat") {
  // Every record gets the same id. The tests tell rows apart by index, so the id only has to be
  // there, not to be unique.
  m.ID = "wire-id";
  m.Raw.Type = std::move(type);
  return m;
}

}  // namespace

// Runs each command against a real window and a client that never connects. QtTest calls init()
// and cleanup() around every test and every row of a _data table, so no state carries over. The
// tabs are always welcome at index 0, the lobby room at 1 and the friend at 2, which is why tests
// expect a count of 3. The commands return while their dialogs are still open, so a test can look
// a dialog up by object name and press its buttons.
class CommandsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init();
  void cleanup();
  void sendInWelcomeTabDoesNothing();
  void sendInRoomWithoutSessionShowsTheError();
  void sendInOneToOneAddsTheLocalRecord();
  void replyingOutsideTheListDoesNothing();
  void localRowsAreNeitherAnsweredNorMarked();
  void answerToPrivateMessageIsShownAtOnce();
  void failedSendKeepsTheText_data();
  void failedSendKeepsTheText();
  void about();
  void configure_data();
  void configure();
  void clear_data();
  void clear();
  void joinWithUnparsableAddress();
  void joinMakesTheTabAtOnce();
  void joinExistingTabKeepsIt();
  void uploadCancelledChangesNothing();
  void uploadBeforeDiscoveryShowsTheError();
  void uploadProgressEndsTheTransferWhenDismissed_data();
  void uploadProgressEndsTheTransferWhenDismissed();
  void markAsReadWithoutTarget();
  void failuresAreLoggedOnlyWhenAsked_data();
  void failuresAreLoggedOnlyWhenAsked();
  void toggleTwice();

 private:
  // Looks a conversation up by the address it was added under. The welcome tab was not added that
  // way and is selected by index instead.
  std::shared_ptr<zell::MucTab> Tab(const char* key) { return state_->chatTabs.Find(key); }
  // Dereferences the result of Tab() unchecked, so the key must belong to a tab that exists.
  void Select(const char* key) { state_->tabs->setCurrentWidget(Tab(key)->Scroller); }
  // Polls up to 200 times with 10 ms between, about two seconds, and returns null if no box
  // appears, so callers check the result. The wait has to be qWait: it runs the event loop,
  // without which a dialog queued from a background task would never be shown.
  QMessageBox* AwaitBox(const char* objectName) {
    QMessageBox* box = nullptr;
    for (int i = 0; i < 200 && !(box = VisibleTopLevel<QMessageBox>(objectName)); ++i) QTest::qWait(10);
    return box;
  }
  // Does not wait, unlike AwaitBox: the commands that use a form have it on screen by the time
  // they return. Gives null if no form is visible.
  QDialog* Form() { return VisibleTopLevel<QDialog>(zell::kFormDialog); }

  std::unique_ptr<zell::AppState> state_;
  sdk::LoginInfo login_;
  std::unique_ptr<sdk::XmppClient> client_;
  // Not owned here: the layout makes it a child of the window's central widget, so it is deleted
  // with the window in state_ and must not be used after that.
  QPlainTextEdit* entry_ = nullptr;
};

void CommandsTest::init() {
  state_ = std::make_unique<zell::AppState>();
  state_->a = qApp;
  state_->w = std::make_unique<QMainWindow>();
  state_->tabs = new QTabWidget;
  // Put straight into the tab widget and not through addChatTab, so it stands for no conversation.
  // That makes it the case of a command without a target.
  state_->tabs->addTab(new QLabel(U("welcome")), U("τίποτα"));
  entry_ = new QPlainTextEdit;
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(state_->tabs);
  layout->addWidget(entry_);
  state_->w->setCentralWidget(box);
  state_->w->show();
  login_ = sdk::LoginInfo{};
  login_.User = "me@example.test";
  // The join form offers this name as its nick, which joinWithUnparsableAddress checks.
  login_.DisplayName = "alice";
  client_ = std::make_unique<sdk::XmppClient>(login_);
  // The flag tells a room (true) from a one-to-one conversation (false). Sending depends on it: a
  // room shows the text when its copy arrives, a one-to-one tab shows it at once.
  zell::addChatTab(*state_, true, J("lobby@conference.example.test"), "alice");
  zell::addChatTab(*state_, false, J("friend@example.test"), "alice");
}

// The order matters. Dialogs are closed first, then the tasks are joined, since they may still be
// using the client and the state. The second processEvents runs what those tasks queued for the UI
// thread while the objects concerned still exist. Only then do the client and the state go.
void CommandsTest::cleanup() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // The main window is left out because state_ owns it and deletes it below.
    if (w != state_->w.get() && w->isVisible()) w->close();
  }
  QCoreApplication::processEvents();
  state_->tasks.JoinAll();
  QCoreApplication::processEvents();
  client_.reset();
  state_.reset();
}

void CommandsTest::sendInWelcomeTabDoesNothing() {
  state_->tabs->setCurrentIndex(0);
  entry_->setPlainText(U("hello"));
  zell::SendAction(*state_, *entry_, *client_);
  QCOMPARE(entry_->toPlainText(), U("hello"));
  // A dialog raised from a task would arrive late, so the test gives it time before checking that
  // there is none.
  QTest::qWait(50);
  QVERIFY(VisibleTopLevel(zell::kErrorDialog) == nullptr);
}

void CommandsTest::sendInRoomWithoutSessionShowsTheError() {
  Select("lobby@conference.example.test");
  entry_->setPlainText(U("hi"));
  zell::SendAction(*state_, *entry_, *client_);
  // The entry is emptied by SendAction itself, before the failure is known. The event loop has not
  // run yet, so the failure cannot have put the text back.
  QCOMPARE(entry_->toPlainText(), QString());
  QVERIFY(Tab("lobby@conference.example.test")->Messages.empty());  // rooms echo back themselves
  auto* box = AwaitBox(zell::kErrorDialog);
  QVERIFY(box != nullptr);
  QCOMPARE(box->windowTitle(), U("Error"));
  QCOMPARE(box->text(), U("Not connected"));
}

void CommandsTest::sendInOneToOneAddsTheLocalRecord() {
  Select("friend@example.test");
  entry_->setPlainText(U("two\nlines"));
  zell::SendAction(*state_, *entry_, *client_);
  auto tab = Tab("friend@example.test");
  // Checked without waiting: the record is added during the call, whether or not the send later
  // succeeds.
  QCOMPARE(tab->Messages.size(), std::size_t(1));
  QCOMPARE(tab->Messages[0].Author, std::string("You"));
  QCOMPARE(tab->Messages[0].Content, std::string("two\nlines"));
  // A local record has no stanza behind it, hence no id, no reply and no picture link.
  QVERIFY(tab->Messages[0].ID.empty() && tab->Messages[0].ReplyID.empty() && tab->Messages[0].ImageLink.empty());
  QCOMPARE(entry_->toPlainText(), QString());
}

void CommandsTest::replyingOutsideTheListDoesNothing() {
  auto tab = Tab("lobby@conference.example.test");
  // Both rows are made to look received, so that a refusal below can only come from the index and
  // not from the row being local.
  tab->Messages = {Received(MakeMessage("a", "text")), Received(MakeMessage("b", "text"))};
  Select("lobby@conference.example.test");
  state_->replying = true;
  // Two records make 0 and 1 the valid rows: 2 is one past the end and -1 lies before the start.
  // In both cases the typed answer must stay in the entry.
  for (int id : {2, -1}) {
    state_->selectedId = id;
    entry_->setPlainText(U("answer"));
    zell::SendAction(*state_, *entry_, *client_);
    QCOMPARE(entry_->toPlainText(), U("answer"));
  }
  // In range, the reply is handed to the library and the entry is emptied.
  state_->selectedId = 1;
  zell::SendAction(*state_, *entry_, *client_);
  QCOMPARE(entry_->toPlainText(), QString());
  // Sending a reply does not leave reply mode; only the toggle command changes it back.
  QVERIFY(state_->replying);
}

// A row that came from no stanza (a send failure, the catch-up's notice)
// names nobody: answering it or marking it as read does nothing, as in the
// welcome tab. Without a session anything sent would show its error and
// anything marked would log its failure.
void CommandsTest::localRowsAreNeitherAnsweredNorMarked() {
  if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) QSKIP("QT_LOGGING_RULES is set; it overrides the rules set here");
  QLoggingCategory::setFilterRules(U("zell.client.debug=true"));
  ClientLog log;
  // Set before the handler is installed, so that Listen has somewhere to put the very first line.
  listening = &log;
  passOn = qInstallMessageHandler(Listen);
  auto tab = Tab("lobby@conference.example.test");
  zell::Message failed = MakeMessage("You", "lost words");
  // The failed row has an id as well, which shows that an id alone does not make a row answerable.
  failed.ID = "o1";
  failed.SendFailure = "not sent: service-unavailable";
  // Row 0 is the only received one. The loop below tries rows 1 and 2, the failed send and the
  // notice.
  tab->Messages = {Received(MakeMessage("bob", "hi")), failed, MakeMessage("", "caught up")};
  Select("lobby@conference.example.test");
  state_->replying = true;
  for (int row : {1, 2}) {
    state_->selectedId = row;
    entry_->setPlainText(U("answer"));
    zell::SendAction(*state_, *entry_, *client_);
    QCOMPARE(entry_->toPlainText(), U("answer"));
    zell::MarkAsReadCommand(*state_, *client_);
  }
  // Anything wrongly started must get the chance to finish and to show its dialog before the
  // checks below, so the tasks are joined first and the event loop runs after that.
  state_->tasks.JoinAll();
  QTest::qWait(30);
  // The previous handler goes back before the log is let go, because the log is a local variable
  // and Listen must not reach it once the test returns.
  qInstallMessageHandler(passOn);
  listening = nullptr;
  QLoggingCategory::setFilterRules(QString());
  QVERIFY(VisibleTopLevel(zell::kErrorDialog) == nullptr);
  QCOMPARE(log.lines, QStringList());
  QCOMPARE(tab->Messages.size(), std::size_t(3));
}

// The room sends back only its room messages: the answer to an occupant's
// private message is shown at once, like a one-to-one message; an answer
// in the room waits for the room's copy.
void CommandsTest::answerToPrivateMessageIsShownAtOnce() {
  auto tab = Tab("lobby@conference.example.test");
  // The two rows differ in stanza type: row 0 is a private message ("chat"), row 1 a room message
  // ("groupchat"). The type of the row answered decides how the answer is shown.
  tab->Messages = {Received(MakeMessage("bob", "psst"), "chat"), Received(MakeMessage("bob", "hi all"))};
  Select("lobby@conference.example.test");
  state_->replying = true;
  state_->selectedId = 0;
  entry_->setPlainText(U("back to you"));
  zell::SendAction(*state_, *entry_, *client_);
  QCOMPARE(tab->Messages.size(), std::size_t(3));
  QCOMPARE(tab->Messages[2].Author, std::string("You"));
  QCOMPARE(tab->Messages[2].Content, std::string("back to you"));
  // The private answer must not be left waiting for a copy from the room, since none will come for
  // it.
  QVERIFY(tab->Echoes.TakeAll().empty());
  state_->selectedId = 1;
  entry_->setPlainText(U("hi room"));
  zell::SendAction(*state_, *entry_, *client_);
  // Still three: the two received rows and the private answer. The answer to row 1 adds nothing by
  // itself.
  QCOMPARE(tab->Messages.size(), std::size_t(3));
}

// Without a session every write fails: the error shows, and the text comes
// back into the entry unless something new was typed there meanwhile.
void CommandsTest::failedSendKeepsTheText_data() {
  QTest::addColumn<bool>("replying");
  QTest::addColumn<QString>("typedMeanwhile");
  QTest::addColumn<QString>("entryAfter");
  QTest::newRow("plain send") << false << QString() << U("two\nlines");
  QTest::newRow("reply") << true << QString() << U("two\nlines");
  QTest::newRow("plain send, new text typed") << false << U("next") << U("next");
  QTest::newRow("reply, new text typed") << true << U("next") << U("next");
}

void CommandsTest::failedSendKeepsTheText() {
  QFETCH(bool, replying);
  QFETCH(QString, typedMeanwhile);
  QFETCH(QString, entryAfter);
  Tab("lobby@conference.example.test")->Messages = {Received(MakeMessage("a", "text")),
                                                    Received(MakeMessage("b", "text"))};
  Select("lobby@conference.example.test");
  state_->replying = replying;
  // Set in every row of the table, but it only matters when replying is on, where it picks the
  // second record as the one answered.
  state_->selectedId = 1;
  entry_->setPlainText(U("two\nlines"));
  zell::SendAction(*state_, *entry_, *client_);
  QCOMPARE(entry_->toPlainText(), QString());
  // The failure is handed to the UI thread, so this comes first.
  if (!typedMeanwhile.isEmpty()) entry_->setPlainText(typedMeanwhile);
  auto* box = AwaitBox(zell::kErrorDialog);
  QVERIFY(box != nullptr);
  QCOMPARE(box->windowTitle(), U("Error"));
  QCOMPARE(box->text(), U("Not connected"));
  // Read only after the box is up, since the box shows that the failure has reached the UI thread.
  // Checked earlier, an empty entry would prove nothing.
  QCOMPARE(entry_->toPlainText(), entryAfter);
  // One failed send gives one dialog, not one from each layer that sees the error.
  QCOMPARE(zelltest::CountVisible(zell::kErrorDialog), 1);
}

void CommandsTest::about() {
  zell::AboutCommand(*state_);
  auto* box = AwaitBox(zell::kInformationDialog);
  QVERIFY(box != nullptr);
  QCOMPARE(box->windowTitle(), U("about zell"));
  QVERIFY(box->text().startsWith(U("the XMPP client from hell\n\nzell is an experimental XMPP client\n")));
  // The start checked above already holds three line breaks, two after "hell" and one after
  // "client". A total of three therefore means that what follows is a single line with no break at
  // its end.
  QCOMPARE(box->text().count(QLatin1Char('\n')), 3);
}

void CommandsTest::configure_data() {
  QTest::addColumn<bool>("apply");
  QTest::newRow("apply") << true;
  QTest::newRow("cancel") << false;
}

void CommandsTest::configure() {
  QFETCH(bool, apply);
  zell::ConfigureViewCommand(*state_);
  auto* form = Form();
  QVERIFY(form != nullptr);
  QCOMPARE(form->windowTitle(), U("configure message view"));
  auto* ch = form->findChild<QCheckBox*>(U("scrollView"));
  auto* ch2 = form->findChild<QCheckBox*>(U("notiView"));
  // Both options start switched on. The test relies on this: unticking one and leaving the other
  // tells a changed setting from an untouched one.
  QVERIFY(ch && ch2 && ch->isChecked() && ch2->isChecked());
  QVERIFY(ch->text().isEmpty());
  QCOMPARE(form->findChild<QPushButton*>(U("confirm"))->text(), U("apply"));
  QCOMPARE(form->findChild<QPushButton*>(U("dismiss"))->text(), U("cancel"));
  ch->setChecked(false);
  form->findChild<QPushButton*>(apply ? U("confirm") : U("dismiss"))->click();
  // After "apply" the setting is false, as the box was unticked; after "cancel" it is still true.
  // Notifications stay on either way, because their box was not touched.
  QCOMPARE(state_->scrollDownOnNewMessage.load(), !apply);
  QVERIFY(state_->notifications.load());
}

void CommandsTest::clear_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("output");
  QTest::newRow("yes") << U("Yes") << U("clearing chat\n");
  QTest::newRow("no") << U("No") << QString();
}

void CommandsTest::clear() {
  QFETCH(QString, answer);
  QFETCH(QString, output);
  Tab("lobby@conference.example.test")->Messages = {MakeMessage("a", "text")};
  zell::ClearChatCommand(*state_);
  auto* box = AwaitBox(zell::kConfirmationDialog);
  QVERIFY(box != nullptr);
  QCOMPARE(box->windowTitle(), U("clear chat window"));
  QCOMPARE(box->text(), U("are you sure you want to clear the chat window?"));
  // Capturing starts only once the dialog is up, so the output holds just what the answer itself
  // prints.
  zelltest::OutputCapture out;
  QVERIFY(zelltest::ClickButton(*box, answer));
  QCOMPARE(QString::fromStdString(out.TakeStdout()), output);
  QCOMPARE(Tab("lobby@conference.example.test")->Messages.size(), std::size_t(1));
  QCOMPARE(state_->tabs->count(), 3);
}

void CommandsTest::joinWithUnparsableAddress() {
  zell::JoinRoomCommand(*state_, login_, *client_);
  auto* form = Form();
  QVERIFY(form != nullptr);
  QCOMPARE(form->windowTitle(), U("join a MUC"));
  QCOMPARE(form->findChild<QLineEdit*>(U("nickEntry"))->text(), U("alice"));
  QCOMPARE(form->findChild<QLineEdit*>(U("roomEntry"))->text(), QString());
  // Confirmed with the room field still empty, which is the address that cannot be parsed.
  form->findChild<QPushButton*>(U("confirm"))->click();
  auto* box = AwaitBox(zell::kErrorDialog);
  QVERIFY(box != nullptr);
  // The dialog shows the parser's text as a sentence, so only its capital is checked and not the
  // wording.
  QVERIFY(box->text().at(0).isUpper());
  QCOMPARE(state_->tabs->count(), 3);
}

void CommandsTest::joinMakesTheTabAtOnce() {
  zell::JoinRoomCommand(*state_, login_, *client_);
  auto* form = Form();
  QVERIFY(form != nullptr);
  form->findChild<QLineEdit*>(U("nickEntry"))->setText(U("bob"));
  form->findChild<QLineEdit*>(U("roomEntry"))->setText(U("new@conference.example.test/typed"));
  // Remembered because joining must not pull the user away from the tab being read.
  const int selected = state_->tabs->currentIndex();
  form->findChild<QPushButton*>(U("confirm"))->click();
  // Checked straight after the click, without running the event loop: the tab does not wait for
  // the outcome of the join. The new tab comes last, at index 3, and its label is only the part of
  // the address before the @.
  QCOMPARE(state_->tabs->count(), 4);
  QCOMPARE(state_->tabs->currentIndex(), selected);
  QCOMPARE(state_->tabs->tabText(3), U("new"));
  auto tab = Tab("new@conference.example.test/typed");  // the key keeps the typed resource
  QVERIFY(tab != nullptr);
  QCOMPARE(tab->Nick, std::string("bob"));
  // Without a session the join itself fails, in a dialog; the tab stays.
  auto* box = AwaitBox(zell::kErrorDialog);
  QVERIFY(box != nullptr);
  QCOMPARE(box->text(), U("Not connected"));
  QCOMPARE(state_->tabs->count(), 4);
}

void CommandsTest::joinExistingTabKeepsIt() {
  auto before = Tab("lobby@conference.example.test");
  zell::JoinRoomCommand(*state_, login_, *client_);
  Form()->findChild<QLineEdit*>(U("roomEntry"))->setText(U("lobby@conference.example.test"));
  Form()->findChild<QPushButton*>(U("confirm"))->click();
  QCOMPARE(state_->tabs->count(), 3);
  // Compares the shared pointers, so a new tab put in place of the old one under the same key
  // would fail here even with the count unchanged.
  QCOMPARE(Tab("lobby@conference.example.test"), before);
}

void CommandsTest::uploadCancelledChangesNothing() {
  // Known text is put on the clipboard first, so that any write to it by the command would show.
  state_->a->clipboard()->setText(U("before"));
  zell::UploadFileCommand(*state_, *client_);
  auto* dialog = VisibleTopLevel<QFileDialog>(zell::kFileOpenDialog);
  QVERIFY(dialog != nullptr);
  static_cast<QDialog*>(dialog)->reject();
  QTest::qWait(50);
  QVERIFY(VisibleTopLevel(zell::kErrorDialog) == nullptr);
  QCOMPARE(state_->a->clipboard()->text(), U("before"));
}

void CommandsTest::uploadBeforeDiscoveryShowsTheError() {
  QTemporaryFile file;
  QVERIFY(file.open());
  file.write("bytes");
  // Closing writes the buffered bytes out. The file itself stays on disk until the QTemporaryFile
  // is destroyed, so the upload can still open it by name.
  file.close();
  state_->a->clipboard()->setText(U("before"));
  zell::UploadFileCommand(*state_, *client_);
  auto* dialog = VisibleTopLevel<QFileDialog>(zell::kFileOpenDialog);
  QVERIFY(dialog != nullptr);
  dialog->selectFile(file.fileName());
  // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
  // dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
  auto* box = AwaitBox(zell::kErrorDialog);
  QVERIFY(box != nullptr);
  QCOMPARE(box->text(),
           U("Failed to get upload slot: no upload component found yet, try discovering services"));
  QCOMPARE(state_->a->clipboard()->text(), U("before"));
  // Polled, since the progress dialog may close a little after the error box appears.
  QTRY_VERIFY(VisibleTopLevel(zell::kUploadProgressDialog) == nullptr);
}

// The progress dialog follows the task's count; its Cancel, or closing it,
// ends the transfer's context and the dialog.
void CommandsTest::uploadProgressEndsTheTransferWhenDismissed_data() {
  QTest::addColumn<bool>("byCancelButton");
  QTest::newRow("Cancel") << true;
  QTest::newRow("closed") << false;
}

void CommandsTest::uploadProgressEndsTheTransferWhenDismissed() {
  QFETCH(bool, byCancelButton);
  // The size is 4000 bytes, so the 1000 stored below are a quarter. The test compares with a
  // quarter of the dialog's maximum and so does not depend on the scale the bar uses.
  auto transfer = std::make_shared<zell::UploadTransfer>(4000);
  zell::ShowUploadProgress(state_->w.get(), U("cat.png"), transfer);
  auto* dialog = VisibleTopLevel<QProgressDialog>(zell::kUploadProgressDialog);
  QVERIFY(dialog != nullptr);
  QCOMPARE(dialog->labelText(), U("uploading cat.png"));
  // Plays the part of the upload task, which would raise this count as bytes go out. The dialog
  // catches up by itself, hence the polling in the next check.
  transfer->sent.store(1000);
  QTRY_COMPARE(dialog->value(), dialog->maximum() / 4);
  QVERIFY(!transfer->ctx.Done());
  if (byCancelButton) {
    auto* cancel = dialog->findChild<QPushButton*>(U("cancel"));
    QVERIFY(cancel != nullptr);
    QCOMPARE(cancel->text(), U("Cancel"));
    cancel->click();
  } else {
    dialog->close();
  }
  // Not polled: the context must have ended by the time the click or close() returns, so that a
  // transfer stops without waiting for the dialog to disappear.
  QVERIFY(transfer->ctx.Done());
  QVERIFY(transfer->ctx.Err()->Is(xmpp::Errc::Cancelled));
  QTRY_VERIFY(VisibleTopLevel(zell::kUploadProgressDialog) == nullptr);
  zell::CloseUploadProgress(*transfer);  // the outcome's step, after the dialog has gone
}

void CommandsTest::markAsReadWithoutTarget() {
  state_->tabs->setCurrentIndex(0);
  zell::MarkAsReadCommand(*state_, *client_);  // welcome tab
  Select("lobby@conference.example.test");
  // Unlike the welcome tab, this one is a conversation, but it has no record that could be marked.
  zell::MarkAsReadCommand(*state_, *client_);  // no records
  QTest::qWait(30);
  QVERIFY(VisibleTopLevel(zell::kErrorDialog) == nullptr);
}

// A failed send (also shown in its dialog) and a failed mark-as-read (shown
// nowhere) each give one debug line on zell.client, only when the logging
// rules ask for it; by default the client logs nothing.
void CommandsTest::failuresAreLoggedOnlyWhenAsked_data() {
  QTest::addColumn<QString>("rules");
  QTest::addColumn<bool>("send");  // else mark as read
  QTest::addColumn<QString>("line");  // empty: none
  QTest::newRow("send, default") << QString() << true << QString();
  QTest::newRow("mark as read, default") << QString() << false << QString();
  QTest::newRow("send, zell.client.debug") << U("zell.client.debug=true") << true << U("send failed: not connected");
  QTest::newRow("mark as read, zell.*.debug") << U("zell.*.debug=true") << false
                                              << U("mark as read failed: not connected");
  // Debug output switched on for another category must leave zell.client silent.
  QTest::newRow("send, only pictures asked") << U("zell.pictures.debug=true") << true << QString();
}

void CommandsTest::failuresAreLoggedOnlyWhenAsked() {
  QFETCH(QString, rules);
  QFETCH(bool, send);
  QFETCH(QString, line);
  if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) QSKIP("QT_LOGGING_RULES is set; it overrides the rules set here");
  // The rules QT_LOGGING_RULES would hold, set through the API.
  QLoggingCategory::setFilterRules(rules);
  ClientLog log;
  listening = &log;
  passOn = qInstallMessageHandler(Listen);
  // Private messages: marking one as read needs no stanza id.
  Tab("lobby@conference.example.test")->Messages = {Received(MakeMessage("a", "text"), "chat"),
                                                    Received(MakeMessage("b", "text"), "chat")};
  Select("lobby@conference.example.test");
  state_->selectedId = 1;
  if (send) {
    entry_->setPlainText(U("hi"));
    zell::SendAction(*state_, *entry_, *client_);
    QVERIFY(AwaitBox(zell::kErrorDialog) != nullptr);  // logged before the dialog is queued
  } else {
    zell::MarkAsReadCommand(*state_, *client_);
  }
  // Marking as read shows no dialog to wait for, so joining the tasks is what makes sure its line
  // has been logged before the handler is put back.
  state_->tasks.JoinAll();
  qInstallMessageHandler(passOn);
  listening = nullptr;
  // Filter rules hold for the whole process, so they are cleared or they would carry over into the
  // next row.
  QLoggingCategory::setFilterRules(QString());
  const QStringList expected = line.isEmpty() ? QStringList() : QStringList{line};
  // The whole list is compared, so a failure logged twice fails as well as one not logged at all.
  QCOMPARE(log.lines, expected);
}

void CommandsTest::toggleTwice() {
  QVERIFY(!state_->replying);
  zell::ToggleReplyingCommand(*state_);
  QVERIFY(state_->replying);
  zell::ToggleReplyingCommand(*state_);
  QVERIFY(!state_->replying);
}

// Supplies main() with the QApplication that init() reaches through qApp, and runs every private
// slot of the class as a test.
QTEST_MAIN(CommandsTest)
#include "test_commands.moc"
