#include "app/upload_progress.h"

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <tuple>

#include "base/ui_thread.h"

namespace zell {
namespace {

// Per mille: a bar of int range for files of any size.
constexpr int kSteps = 1000;
// How often the dialog reads the task's count.
constexpr int kRefreshMs = 100;

int Steps(std::int64_t sent, std::int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int>(std::min(sent, total) * kSteps / total);
}

}  // namespace

UploadTransfer::UploadTransfer(std::int64_t size) : total(size) {
  std::tie(ctx, cancel) = xmpp::Context::WithCancel(xmpp::Context::Background());
}

void ShowUploadProgress(QWidget* parent, const QString& fileName, const std::shared_ptr<UploadTransfer>& transfer) {
  AssertUiThread();
  auto* dialog = new QProgressDialog(parent);
  dialog->setObjectName(QString::fromLatin1(kUploadProgressDialog));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  dialog->setWindowTitle(QStringLiteral("upload a file"));
  dialog->setLabelText(QStringLiteral("uploading %1").arg(fileName));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("cancel"));
  dialog->setCancelButton(cancel);
  // The dialog stays until the upload ends or the user cancels, also with
  // every byte sent while the server has not answered yet.
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setMinimumDuration(0);
  dialog->setRange(0, kSteps);
  dialog->setValue(0);

  // The record is read, never kept alive, by the dialog: the task holds it.
  std::weak_ptr<UploadTransfer> watched = transfer;
  auto* refresh = new QTimer(dialog);
  QObject::connect(refresh, &QTimer::timeout, dialog, [dialog, watched] {
    if (auto t = watched.lock()) dialog->setValue(Steps(t->sent.load(), t->total));
  });
  refresh->start(kRefreshMs);
  QObject::connect(dialog, &QProgressDialog::canceled, dialog, [dialog, watched] {
    if (auto t = watched.lock()) t->cancel();
    dialog->close();
  });
  transfer->dialog = dialog;
  dialog->show();
}

void CloseUploadProgress(UploadTransfer& transfer) {
  AssertUiThread();
  if (transfer.dialog) transfer.dialog->close();
  transfer.dialog.clear();
}

}  // namespace zell
