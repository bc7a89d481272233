#pragma once
// Selecting and copying the text of the message list's rows. A drag that
// starts in a row's text selects part of that row's text (one row at a
// time), a double click selects a word; Ctrl+C copies the selection; a
// press anywhere else clears it. The row's
// context menu copies its whole text or, over a link, the link's address;
// from the keyboard (the Menu key, Shift+F10) it opens at the current row
// and copies the row's first link.
//
// The picker watches the list's viewport and keys and leaves everything
// else to the list: a press still selects the row and a click on a link
// still opens it. Only a drag that selected text is kept from the list, so
// it neither moves the row selection nor opens the link it ends on.
// UI thread only.
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "timeline/text_selection.h"

class QAbstractItemView;
class QMenu;
class QMouseEvent;

namespace zell {

class MessageDelegate;

inline constexpr const char* kCopyText = "copy text";
inline constexpr const char* kCopyLink = "copy link";

class RowTextPicker final : public QObject {
  Q_OBJECT
 public:
  // `view` shows its rows through `delegate`; both outlive the picker.
  RowTextPicker(QAbstractItemView& view, MessageDelegate& delegate);

  const RowTextRange& Selection() const { return range_; }
  QString SelectedText() const;
  void Clear();

  // The menu of the row at `point` of the viewport: "copy text", and
  // "copy link" when the point is over a link; null where there is no row.
  std::unique_ptr<QMenu> MenuAt(QPoint point);
  // The menu of the current row, as the keyboard opens it: "copy text", and
  // "copy link" for the row's first link when it has one; null without a
  // current row.
  std::unique_ptr<QMenu> KeyboardMenu();
  // Where the keyboard opens the current row's menu, in global coordinates:
  // at the start of the row's text, scrolled into view; nothing without a
  // current row.
  std::optional<QPoint> KeyboardMenuPoint();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The text position under `point` of the viewport, if it is in a row's
  // text: row and position.
  std::optional<std::pair<int, int>> TextAt(QPoint point) const;
  void Press(const QMouseEvent& event);
  void SelectWord(const QMouseEvent& event);
  // On X11 the selected text is also the primary selection, as in text
  // editors.
  void OfferPrimarySelection() const;
  void Drag(const QMouseEvent& event);
  // `point` of the viewport relative to the top left corner of `row`'s text.
  QPointF InText(int row, QPoint point) const;
  void Select(const RowTextRange& range);
  std::unique_ptr<QMenu> MenuOf(int row, const QString& href);
  // Opens the current row's menu for a key or a keyboard's menu request.
  void OpenKeyboardMenu();
  void UpdateRow(int row);

  QAbstractItemView& view_;
  MessageDelegate& delegate_;
  RowTextRange range_;
  bool dragging_ = false;  // the left button went down in a row's text
};

}  // namespace zell
