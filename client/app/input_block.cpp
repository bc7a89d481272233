/*
 * Counts the dialogs open over a window: the first disables its contents, and the last one
 * destroyed enables them again.
 */
#include "app/input_block.h"

namespace zell {

InputBlock::InputBlock(QWidget& window) : QObject(&window) {}

void InputBlock::HoldWhileOpen(QWidget& window, QWidget& dialog) {
  auto* block = window.findChild<InputBlock*>(QString(), Qt::FindDirectChildrenOnly);
  if (block == nullptr) block = new InputBlock(window);  // owned by `window`
  if (block->open_++ == 0) {
    // Read before the loop, since disabling the focused widget takes its focus away.
    block->focus_ = window.focusWidget();
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // Dialogs are windows of their own; widgets already disabled stay so.
      if (child->isWindow() || !child->isEnabled()) continue;
      child->setEnabled(false);
      block->disabled_.emplace_back(child);
    }
  }
  connect(&dialog, &QObject::destroyed, block, &InputBlock::Release);
}

void InputBlock::Release() {
  if (--open_ > 0) return;
  for (const QPointer<QWidget>& child : disabled_) {
    // Null when the widget was deleted while a dialog was open.
    if (child) child->setEnabled(true);
  }
  disabled_.clear();
  // Comes after the enabling loop, as a disabled widget cannot take the focus.
  if (focus_) focus_->setFocus();
  focus_.clear();
}

}  // namespace zell
