#pragma once
// Keeps a window's own widgets from input while dialogs over it are open.
//
// Qt's window modality would block the same input, but Qt also drops the
// window manager's close request for a window that a modal dialog blocks,
// and closing the main window must end the program whatever dialog is open.
// So dialogs are shown without modality and this disables the window's
// contents (menu bar, central widget) instead; the window itself stays
// enabled, and a close request reaches it. UI thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace zell {

class InputBlock final : public QObject {
  Q_OBJECT
 public:
  // Blocks the contents of `window` until `dialog` is destroyed; several
  // dialogs may hold one window at once.
  static void HoldWhileOpen(QWidget& window, QWidget& dialog);

 private:
  explicit InputBlock(QWidget& window);
  void Release();

  int open_ = 0;
  std::vector<QPointer<QWidget>> disabled_;  // what this block disabled
  QPointer<QWidget> focus_;                  // focused before the first dialog
};

}  // namespace zell
