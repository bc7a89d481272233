// The dialog kinds: content, buttons, callbacks, and that showing returns
// before the user answers.
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <optional>

#include "app/dialogs.h"
#include "support/utf8.h"
#include "support/widgets.h"

using zelltest::ButtonLabels;
using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

namespace {
using zelltest::U;
}  // namespace

// The dialog tests share one path: show a dialog over parent_, find it by object name among the
// visible top-level widgets, answer it, then wait with a QTRY_ macro. Those macros run the event
// loop until the condition holds, which a dialog that closes or answers later needs.
class DialogsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QWidget> parent_;
  // Owned by parent_ through Qt's parent link, so the pointer dangles from cleanup() until the
  // next init() sets it again.
  QPushButton* inParent_ = nullptr;  // one of the parent's own widgets

 private Q_SLOTS:
  void init() {
    parent_ = std::make_unique<QWidget>();
    // Created before show(), because a child added to a window that is already visible stays
    // hidden until shown itself.
    inParent_ = new QPushButton(U("in the window"), parent_.get());
    parent_->resize(500, 500);
    parent_->show();
  }
  // Dialogs parented to the window are destroyed with it, so one left open by a failed check
  // cannot be found by the next test.
  void cleanup() { parent_.reset(); }

  // While any dialog is open the window's own widgets take no input; the
  // window itself stays enabled, so a close request still reaches it.
  void dialogsBlockTheWindowsContents() {
    // Two dialogs overlap on purpose: closing the first must not unblock the window while the
    // second is still open.
    zell::ShowInformation(parent_.get(), U("one"), U("first"));
    zell::ShowError(parent_.get(), U("second"));
    QVERIFY(!inParent_->isEnabled());
    QVERIFY(parent_->isEnabled());
    // The blocking comes from disabled widgets and not from Qt modality, which would also keep a
    // close request from the window.
    QCOMPARE(VisibleTopLevel<QMessageBox>(zell::kInformationDialog)->windowModality(), Qt::NonModal);
    QVERIFY(ClickButton(*VisibleTopLevel<QMessageBox>(zell::kInformationDialog), U("OK")));
    QTRY_VERIFY(VisibleTopLevel(zell::kInformationDialog) == nullptr);
    QVERIFY(!inParent_->isEnabled());  // the error dialog is still open
    QVERIFY(ClickButton(*VisibleTopLevel<QMessageBox>(zell::kErrorDialog), U("OK")));
    QTRY_VERIFY(inParent_->isEnabled());
    // A widget that was disabled before stays disabled.
    inParent_->setEnabled(false);
    // The button is already disabled when this dialog opens, so closing must restore the earlier
    // state and not simply enable it.
    zell::ShowInformation(parent_.get(), U("one"), U("again"));
    QVERIFY(ClickButton(*VisibleTopLevel<QMessageBox>(zell::kInformationDialog), U("OK")));
    QTRY_VERIFY(VisibleTopLevel(zell::kInformationDialog) == nullptr);
    QVERIFY(!inParent_->isEnabled());
  }

  void information() {
    zell::ShowInformation(parent_.get(), U("Title"), U("a <b>message</b>"));
    auto* box = VisibleTopLevel<QMessageBox>(zell::kInformationDialog);
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), U("Title"));
    QCOMPARE(box->text(), U("a <b>message</b>"));
    // With QMessageBox's default format the tags would be detected and rendered as bold text.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QVERIFY(!inParent_->isEnabled());
    QCOMPARE(box->parentWidget(), parent_.get());
    QCOMPARE(ButtonLabels(*box), QStringList{U("OK")});
    QVERIFY(ClickButton(*box, U("OK")));
    QTRY_VERIFY(VisibleTopLevel(zell::kInformationDialog) == nullptr);
  }

  void confirmation_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("want");
    QTest::newRow("yes") << U("Yes") << true;
    QTest::newRow("no") << U("No") << false;
    // The empty answer is the marker that makes confirmation() press Escape instead of clicking a
    // button.
    QTest::newRow("escape counts as no") << QString() << false;
  }
  void confirmation() {
    QFETCH(QString, answer);
    QFETCH(bool, want);
    int calls = 0;
    // Starts as the opposite of the expected answer, so only a callback that passes the right
    // value satisfies the comparison.
    bool got = !want;
    zell::ShowConfirmation(parent_.get(), U("disconnected"), U("again?"), [&](bool v) {
      ++calls;
      got = v;
    });
    QCOMPARE(calls, 0);  // showing does not wait for the answer
    auto* box = VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog);
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), U("disconnected"));
    QCOMPARE(box->text(), U("again?"));
    QCOMPARE(ButtonLabels(*box), (QStringList{U("Yes"), U("No")}));
    if (answer.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      QVERIFY(ClickButton(*box, answer));
    }
    QTRY_COMPARE(calls, 1);
    QCOMPARE(got, want);
    QTRY_VERIFY(VisibleTopLevel(zell::kConfirmationDialog) == nullptr);
    // Counted again once the box is gone, since closing must not deliver a second answer.
    QCOMPARE(calls, 1);
  }

  void error_text_starts_upper_case_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("want");
    QTest::newRow("lower") << U("could not connect stage 1 - refused")
                           << U("Could not connect stage 1 - refused");
    QTest::newRow("already upper") << U("Failed") << U("Failed");
    // The first letter takes two bytes in UTF-8, so upper-casing byte by byte would miss it.
    QTest::newRow("non-ASCII") << U("échec") << U("Échec");
    QTest::newRow("digit") << U("1 error") << U("1 error");
    QTest::newRow("empty") << QString() << QString();
    // This letter takes two UTF-16 units; changing only the first QChar would leave it as it was.
    QTest::newRow("outside the BMP") << U("\U00010428x") << U("\U00010400x");  // Deseret small → capital
  }
  void error_text_starts_upper_case() {
    QFETCH(QString, text);
    QFETCH(QString, want);
    QCOMPARE(zell::UpperFirst(text), want);
  }

  void error() {
    zell::ShowError(parent_.get(), xmpp::Error(xmpp::Errc::Decode, "unexpected end of JSON input"));
    auto* box = VisibleTopLevel<QMessageBox>(zell::kErrorDialog);
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), U("Error"));
    QCOMPARE(box->text(), U("Unexpected end of JSON input"));
    QCOMPARE(ButtonLabels(*box), QStringList{U("OK")});
    QVERIFY(ClickButton(*box, U("OK")));
    QTRY_VERIFY(VisibleTopLevel(zell::kErrorDialog) == nullptr);
  }

  void form_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("want");
    QTest::newRow("confirm") << U("confirm") << true;
    QTest::newRow("dismiss") << U("dismiss") << false;
  }
  void form() {
    QFETCH(QString, button);
    QFETCH(bool, want);
    // Created without a parent and never deleted here: the form puts it inside its dialog, where
    // findChild() later finds it by this name.
    auto* room = new QLineEdit;
    room->setObjectName(U("room"));
    // Empty until the callback runs, which keeps "not answered yet" apart from a dismissal.
    std::optional<bool> got;
    QString typed;
    zell::ShowForm(parent_.get(), U("Join a room"), {{U("Room"), room}}, U("Join"), U("Cancel"), [&](bool v) {
      got = v;
      typed = room->text();
    });
    QVERIFY(!got);
    auto* dialog = VisibleTopLevel<QDialog>(zell::kFormDialog);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), U("Join a room"));
    QVERIFY(!inParent_->isEnabled());
    // The object names are fixed while the labels come from the caller, so the buttons are looked
    // up by name.
    QCOMPARE(dialog->findChild<QPushButton*>(U("confirm"))->text(), U("Join"));
    QCOMPARE(dialog->findChild<QPushButton*>(U("dismiss"))->text(), U("Cancel"));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(U("room")), U("r@muc.x"));
    dialog->findChild<QPushButton*>(button)->click();
    QTRY_VERIFY(got.has_value());
    QCOMPARE(*got, want);
    QCOMPARE(typed, U("r@muc.x"));  // the widgets are still there in the callback
  }

  void file_open_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("chosen") << false;
    QTest::newRow("cancelled") << true;
  }
  void file_open() {
    QFETCH(bool, cancel);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("picture bytes");
    // Closing flushes the bytes; the file itself stays on disk until the QTemporaryFile is
    // destroyed at the end of the test.
    file.close();

    int calls = 0;
    // Two layers: an empty optional means cancelled, while a Result inside holds either the opened
    // file or the error from opening it.
    std::optional<xmpp::Result<zell::ChosenFile>> got;
    zell::ShowFileOpen(parent_.get(), [&](std::optional<xmpp::Result<zell::ChosenFile>> v) {
      ++calls;
      got = std::move(v);
    });
    QCOMPARE(calls, 0);
    auto* dialog = VisibleTopLevel<QFileDialog>(zell::kFileOpenDialog);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(!inParent_->isEnabled());
    if (cancel) {
      static_cast<QDialog*>(dialog)->reject();
    } else {
      dialog->selectFile(file.fileName());
      // QFileDialog declares accept() protected, so the call goes through QDialog; being virtual,
      // it still runs QFileDialog's version.
      static_cast<QDialog*>(dialog)->accept();
    }
    QTRY_COMPARE(calls, 1);
    if (cancel) {
      // An empty value is also the starting state, so it is the call count above that proves the
      // cancellation was reported.
      QVERIFY(!got.has_value());
    } else {
      QVERIFY(got.has_value() && got->has_value());
      QCOMPARE((*got)->path, file.fileName());
      QCOMPARE((*got)->reader->readAll(), QByteArray("picture bytes"));
    }
  }

  void chosen_file_that_cannot_be_opened() {
    auto got = zell::OpenChosenFile(U("/nonexistent/picture.png"));
    QVERIFY(!got.has_value());
    // Only the prefix is compared, because the reason after the colon comes from the system.
    QVERIFY2(QString::fromStdString(got.error().text()).startsWith(U("open /nonexistent/picture.png: ")),
             got.error().text().c_str());
  }
};

QTEST_MAIN(DialogsTest)
#include "test_dialogs.moc"
