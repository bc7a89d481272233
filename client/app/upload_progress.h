#pragma once
// The window's view of one upload under way: how far its PUT has come, and a
// Cancel that ends it.
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "xmpp/context.h"

namespace zell {

inline constexpr const char* kUploadProgressDialog = "uploadProgressDialog";

// One upload, shared by its task and the UI thread. The task stores how
// many bytes of the body have gone in `sent` (any thread reads it) and runs
// under `ctx`, which `cancel` ends from any thread. `dialog` belongs to the
// UI thread alone; the task only carries the record back there.
struct UploadTransfer {
  explicit UploadTransfer(std::int64_t size);
  const std::int64_t total;  // bytes
  std::atomic<std::int64_t> sent{0};
  xmpp::Context ctx = xmpp::Context::Background();
  xmpp::Context::CancelFunc cancel;
  QPointer<QProgressDialog> dialog;  // UI thread only
};

// Shows the upload's progress over `parent`, read from the record a few
// times a second, with a "Cancel" button: Cancel, like closing the dialog,
// ends the record's context. The dialog does not hold the window from
// input, so chatting goes on during a long upload, and several uploads
// may show at once. UI thread only.
void ShowUploadProgress(QWidget* parent, const QString& fileName, const std::shared_ptr<UploadTransfer>& transfer);

// Closes the upload's dialog when it is still open. UI thread only.
void CloseUploadProgress(UploadTransfer& transfer);

}  // namespace zell
