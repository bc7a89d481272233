/*
 * Builds each dialog on the heap as a child of the caller's window, connects its finished signal
 * to the caller's callback where there is one, and passes it to ShowOver, which shows it without a
 * nested event loop. Control is therefore back with the caller before the user answers, and what
 * the callback needs is moved into the connected lambda. The functions that show a dialog assert
 * the UI thread first; the text and file-opening helpers carry no such check.
 */
#include "app/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/input_block.h"
#include "base/isolate.h"
#include "base/ui_thread.h"

namespace zell {
namespace {

// Shows `dialog` over `parent`, keeping the parent's contents from input
// until it closes (see input_block.h for why this is not Qt's modality).
void ShowOver(QWidget* parent, QDialog* dialog) {
  // The hold is taken before the dialog appears, so there is no moment when it is visible and the
  // parent's contents still take input. Without a parent there is nothing to hold.
  if (parent != nullptr) InputBlock::HoldWhileOpen(*parent, *dialog);
  // Has to come before show(): Qt does not apply a change of modality to a window that is already
  // visible.
  dialog->setWindowModality(Qt::NonModal);  // message boxes start modal
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

// A message box that answers once and deletes itself when closed. Texts are plain: an error's text may
// come from a server and must not be read as markup.
QMessageBox* MakeMessageBox(QWidget* parent, const char* objectName, const QString& title,
                            const QString& message) {
  auto* box = new QMessageBox(parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(title);
  box->setTextFormat(Qt::PlainText);
  box->setText(message);
  return box;
}

void ShowOk(QWidget* parent, const char* objectName, const QString& title, const QString& message) {
  QMessageBox* box = MakeMessageBox(parent, objectName, title, message);
  // As the only button it also serves as Qt's escape button, so the Escape key closes the box too.
  box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ShowOver(parent, box);
}

}  // namespace

void ShowInformation(QWidget* parent, const QString& title, const QString& message) {
  AssertUiThread();
  ShowOk(parent, kInformationDialog, title, message);
}

void ShowConfirmation(QWidget* parent, const QString& title, const QString& message,
                      std::function<void(bool)> answered) {
  AssertUiThread();
  QMessageBox* box = MakeMessageBox(parent, kConfirmationDialog, title, message);
  QPushButton* yes = box->addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
  QPushButton* no = box->addButton(QStringLiteral("No"), QMessageBox::NoRole);
  box->setDefaultButton(yes);
  // Escape and the window's close button then count as a click on "No", so the comparison with
  // `yes` below gives false for them.
  box->setEscapeButton(no);
  // finished fires once per close, whichever way the box was closed.
  QObject::connect(box, &QMessageBox::finished, box,
                   [box, yes, answered = std::move(answered)] { answered(box->clickedButton() == yes); });
  ShowOver(parent, box);
}

QString UpperFirst(const QString& text) {
  if (text.isEmpty()) return text;
  // QString counts UTF-16 units, so a character outside the basic plane takes two and must not be
  // split: "not found" cuts after 1 unit and gives "Not found", while a text starting with U+10428
  // cuts after 2. A lone high surrogate as the whole text stays at 1.
  const qsizetype firstLength = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(firstLength).toUpper() + text.mid(firstLength);
}

// An error's text often comes from a server or a room.
void ShowError(QWidget* parent, const QString& errorText) {
  AssertUiThread();
  // The order matters: controls go first, so that a leading one is not taken for the first letter,
  // and isolation comes last, so that what it may put around the text is not either.
  ShowOk(parent, kErrorDialog, QStringLiteral("Error"),
         IsolatedText(UpperFirst(WithoutDirectionalControls(errorText))));
}

void ShowError(QWidget* parent, const xmpp::Error& error) {
  AssertUiThread();
  ShowError(parent, QString::fromStdString(error.text()));
}

void ShowForm(QWidget* parent, const QString& title, std::vector<FormRow> rows, const QString& confirmLabel,
              const QString& dismissLabel, std::function<void(bool)> answered) {
  AssertUiThread();
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QString::fromLatin1(kFormDialog));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);

  auto* layout = new QVBoxLayout(dialog);
  auto* form = new QFormLayout;
  for (FormRow& row : rows) form->addRow(row.label, row.widget);
  // Adding the form to the dialog's layout makes the dialog the parent of the row widgets, which
  // are then deleted with it.
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* confirm = buttons->addButton(confirmLabel, QDialogButtonBox::AcceptRole);
  QPushButton* dismiss = buttons->addButton(dismissLabel, QDialogButtonBox::RejectRole);
  confirm->setObjectName(QStringLiteral("confirm"));
  dismiss->setObjectName(QStringLiteral("dismiss"));
  confirm->setDefault(true);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Closing the window by other means goes through reject() and so answers false. Deletion on
  // close is deferred to the event loop, so `answered` can still read the row widgets.
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [answered = std::move(answered)](int result) { answered(result == QDialog::Accepted); });
  ShowOver(parent, dialog);
}

xmpp::Result<ChosenFile> OpenChosenFile(const QString& path) {
  // The file stays open as long as a copy of the returned `reader` exists. A failure reads like
  // "open /tmp/a.txt: No such file or directory".
  auto file = std::make_shared<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    return xmpp::Fail(xmpp::Errc::Other,
                      "open " + path.toStdString() + ": " + file->errorString().toStdString());
  }
  return ChosenFile{path, std::move(file)};
}

void ShowFileOpen(QWidget* parent, FileOpenCallback chosen) {
  AssertUiThread();
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QString::fromLatin1(kFileOpenDialog));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own chooser: the same on every desktop, and reachable by tests.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
    const QStringList files = dialog->selectedFiles();
    // The result is tested as well as the list, because the list can still hold a selection after
    // a cancel. Cancelling gives an empty optional, which keeps it apart from a file that could
    // not be opened: that one arrives as an optional holding an error.
    if (result != QDialog::Accepted || files.isEmpty()) {
      chosen(std::nullopt);
      return;
    }
    auto file = std::make_shared<QFile>(files.first());
    if (!file->open(QIODevice::ReadOnly)) {
      chosen(xmpp::Result<ChosenFile>(
          xmpp::Fail(xmpp::Errc::Other,
                     "open " + files.first().toStdString() + ": " + file->errorString().toStdString())));
      return;
    }
    chosen(xmpp::Result<ChosenFile>(ChosenFile{files.first(), std::move(file)}));
  });
  ShowOver(parent, dialog);
}

}  // namespace zell
