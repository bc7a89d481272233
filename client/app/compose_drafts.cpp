/*
 * Swaps the entry's text when the current tab changes: Switch stores it under the page being left,
 * then loads the arriving page's draft, or empties the entry when there is none.
 */
#include "app/compose_drafts.h"

#include <QPlainTextEdit>
#include <QTabWidget>

#include "base/ui_thread.h"

namespace zell {

ComposeDrafts::ComposeDrafts(QTabWidget& tabs, QPlainTextEdit& entry)
    : QObject(&entry), tabs_(&tabs), entry_(&entry), shown_(tabs.currentWidget()) {
  connect(&tabs, &QTabWidget::currentChanged, this, &ComposeDrafts::Switch);
}

void ComposeDrafts::Switch(int index) {
  AssertUiThread();
  if (!tabs_ || !entry_) return;
  QWidget* next = tabs_->widget(index);
  if (next == shown_) return;
  // True only when the page had no stored draft, so destroyed is connected once; without that
  // erase, a new page at the same address could inherit the text.
  if (shown_ && drafts_.insert_or_assign(shown_.data(), entry_->toPlainText()).second) {
    // A closed tab takes its draft with it.
    const QWidget* page = shown_.data();
    connect(page, &QObject::destroyed, this, [this, page] { drafts_.erase(page); });
  }
  shown_ = next;
  const auto it = drafts_.find(next);
  entry_->setPlainText(it == drafts_.end() ? QString() : it->second);
  entry_->moveCursor(QTextCursor::End);
}

void KeepDraftPerTab(QTabWidget& tabs, QPlainTextEdit& entry) { new ComposeDrafts(tabs, entry); }

}  // namespace zell
