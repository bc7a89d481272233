#pragma once
// The compose entry's text per conversation tab: switching tabs keeps what
// was typed for the tab left and brings back what was typed for the tab
// shown, so a text is only ever sent from the tab it was typed in. UI
// thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>

class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace zell {

// Owned by the entry (its Qt parent); follows the tabs' currentChanged.
class ComposeDrafts final : public QObject {
  Q_OBJECT
 public:
  ComposeDrafts(QTabWidget& tabs, QPlainTextEdit& entry);

 private:
  void Switch(int index);

  QPointer<QTabWidget> tabs_;
  QPointer<QPlainTextEdit> entry_;
  QPointer<QWidget> shown_;  // the page whose draft the entry holds
  std::map<const QWidget*, QString> drafts_;
};

// Keeps a draft per tab for `entry` for as long as the entry lives.
void KeepDraftPerTab(QTabWidget& tabs, QPlainTextEdit& entry);

}  // namespace zell
