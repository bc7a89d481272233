/*
 * Turns mouse and key events of the list into a text selection within one row, and into copy
 * menus. A left press sets the anchor, moves shift the position and the release ends the drag;
 * each change goes through Select(), which keeps `range_`, the delegate's copy of the selection
 * and the repainted rows in step. What eventFilter() returns decides whether the list sees the
 * event as well. Menus from the mouse and from the keyboard differ only in how they find the row
 * and the link, and both end in MenuOf().
 */
#include "timeline/row_text_picker.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "timeline/message_delegate.h"

namespace zell {
namespace {

void PutOnClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }

// The address of the first link in `doc`; empty when it holds none.
QString FirstLink(const QTextDocument& doc) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // An anchor can also be a mere name without an address; such a one is passed over.
      if (format.isAnchor() && !format.anchorHref().isEmpty()) return format.anchorHref();
    }
  }
  return {};
}

// The keys that ask for the focused widget's context menu.
bool IsMenuKey(const QKeyEvent& key) {
  // The keypad flag only tells where the key sits, so it must not make the comparison fail.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  return (key.key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
         (key.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

}  // namespace

RowTextPicker::RowTextPicker(QAbstractItemView& view, MessageDelegate& delegate)
    : QObject(&view), view_(view), delegate_(delegate) {
  // Mouse events arrive at the viewport and key events at the view itself, so both are watched.
  // The model is connected below, so the view must already have it.
  view_.viewport()->installEventFilter(this);
  view_.installEventFilter(this);
  // Row numbers stay as long as rows are only appended.
  connect(view_.model(), &QAbstractItemModel::modelReset, this, &RowTextPicker::Clear);
  // Comes before the rows go, while the selected row's number still names the right row to
  // repaint.
  connect(view_.model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &RowTextPicker::Clear);
}

QString RowTextPicker::SelectedText() const {
  if (range_.Empty()) return {};
  return SelectedPlainText(delegate_.RowDocument(range_.row), range_);
}

void RowTextPicker::Clear() {
  dragging_ = false;
  if (range_.row >= 0) Select({});
}

// Undoes the row's place and the text's offset within it: point (50, 120) in a row at (0, 100)
// whose text starts at (10, 12) becomes (40, 8).
QPointF RowTextPicker::InText(int row, QPoint point) const {
  const QRect rowRect = view_.visualRect(view_.model()->index(row, 0));
  return QPointF(point - rowRect.topLeft() - delegate_.TextArea(row).topLeft());
}

void RowTextPicker::Select(const RowTextRange& range) {
  // Remembered before it is overwritten, since the row that loses the selection needs a repaint as
  // well as the one that gains it.
  const int before = range_.row;
  range_ = range;
  delegate_.SetTextSelection(range_);
  UpdateRow(before);
  if (range_.row != before) UpdateRow(range_.row);
}

void RowTextPicker::UpdateRow(int row) {
  if (row >= 0) view_.viewport()->update(view_.visualRect(view_.model()->index(row, 0)));
}

std::optional<std::pair<int, int>> RowTextPicker::TextAt(QPoint point) const {
  const QModelIndex index = view_.indexAt(point);
  if (!index.isValid()) return std::nullopt;
  const int row = index.row();
  const QPointF inText = InText(row, point);
  // The author line, the padding and the picture belong to the row but not to its text, so a press
  // there finds no position and clears the selection.
  if (!QRectF(QPointF(), delegate_.TextArea(row).size()).contains(inText)) return std::nullopt;
  return std::pair{row, TextPositionAt(delegate_.RowDocument(row), inText)};
}

void RowTextPicker::Press(const QMouseEvent& event) {
  const auto at = TextAt(event.position().toPoint());
  dragging_ = at.has_value();
  if (!at) {
    Clear();
    return;
  }
  // Anchor and position start out equal, an empty range; it stays empty on a plain click, which
  // the release uses to let the list have the event.
  Select({.row = at->first, .anchor = at->second, .position = at->second});
}

void RowTextPicker::SelectWord(const QMouseEvent& event) {
  // Moves made while the button is still down after a double click then leave the selected word
  // alone.
  dragging_ = false;
  const auto at = TextAt(event.position().toPoint());
  if (!at) return;
  Select(WordAt(delegate_.RowDocument(at->first), at->first, at->second));
  OfferPrimarySelection();
}

void RowTextPicker::OfferPrimarySelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!range_.Empty() && clipboard->supportsSelection()) clipboard->setText(SelectedText(), QClipboard::Selection);
}

void RowTextPicker::Drag(const QMouseEvent& event) {
  // The row may have moved under the pointer (new rows, scrolling): its
  // place is looked up again on every move.
  const int row = range_.row;
  // Unlike TextAt(), this does not ask whether the pointer is over the text, so a drag that leaves
  // the row still works on the row it began in.
  const int at = TextPositionAt(delegate_.RowDocument(row), InText(row, event.position().toPoint()));
  if (at == range_.position) return;
  Select({.row = row, .anchor = range_.anchor, .position = at});
}

bool RowTextPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_.viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (mouse.button() == Qt::LeftButton) Press(mouse);
        return false;  // the list still selects the row
      }
      case QEvent::MouseMove: {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        // A move has no button of its own, so the held buttons are asked; if the release never
        // arrived, the drag does not go on without the button.
        if (!dragging_ || range_.row < 0 || !(mouse.buttons() & Qt::LeftButton)) return false;
        Drag(mouse);
        return true;  // the row selection stays where the drag began
      }
      case QEvent::MouseButtonRelease: {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (mouse.button() != Qt::LeftButton || !dragging_) return false;
        dragging_ = false;
        if (range_.Empty()) return false;  // a click: a link under it opens
        OfferPrimarySelection();
        return true;
      }
      case QEvent::MouseButtonDblClick: {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (mouse.button() == Qt::LeftButton) SelectWord(mouse);
        return false;
      }
      case QEvent::ContextMenu: {
        auto& request = *static_cast<QContextMenuEvent*>(event);
        if (request.reason() == QContextMenuEvent::Keyboard) {
          OpenKeyboardMenu();
        } else if (std::unique_ptr<QMenu> menu = MenuAt(request.pos())) {
          menu->exec(request.globalPos());
        }
        // Taken even when there was no row and no menu, so the list does not act on the request
        // too.
        return true;
      }
      default:
        return false;
    }
  }
  // On X11 the Menu key also comes as a keyboard menu request; the key
  // itself then goes to the menu that request opened.
  if (watched == &view_ && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    OpenKeyboardMenu();
    return true;
  }
  if (watched == &view_ && event->type() == QEvent::KeyPress && IsMenuKey(*static_cast<QKeyEvent*>(event))) {
    OpenKeyboardMenu();
    return true;
  }
  if (watched == &view_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto& key = *static_cast<QKeyEvent*>(event);
    // Without a text selection the list copies as it always did.
    if (!key.matches(QKeySequence::Copy) || range_.Empty()) return false;
    // A copy key can come first as ShortcutOverride. Accepting that makes Qt deliver it as a key
    // press instead of running a shortcut; the text is copied only on the press, so once.
    if (event->type() == QEvent::KeyPress) PutOnClipboard(SelectedText());
    key.accept();
    return true;
  }
  return false;
}

std::unique_ptr<QMenu> RowTextPicker::MenuAt(QPoint point) {
  const QModelIndex index = view_.indexAt(point);
  if (!index.isValid()) return nullptr;
  const int row = index.row();
  const QTextDocument& doc = delegate_.RowDocument(row);
  // Over plain text the anchor is an empty string, and MenuOf() then leaves out the link entry.
  return MenuOf(row, doc.documentLayout()->anchorAt(InText(row, point)));
}

std::unique_ptr<QMenu> RowTextPicker::KeyboardMenu() {
  const QModelIndex current = view_.currentIndex();
  if (!current.isValid()) return nullptr;
  return MenuOf(current.row(), FirstLink(delegate_.RowDocument(current.row())));
}

std::optional<QPoint> RowTextPicker::KeyboardMenuPoint() {
  const QModelIndex current = view_.currentIndex();
  if (!current.isValid()) return std::nullopt;
  // Must come before visualRect(), which gives the row's place at the current scroll position.
  view_.scrollTo(current);
  const QRect rowRect = view_.visualRect(current);
  const QRect inside = view_.viewport()->rect();
  // A row taller than the viewport may start above it.
  const QPoint at = rowRect.topLeft() + delegate_.TextArea(current.row()).topLeft();
  // For a viewport 400 tall, text starting at y = -150 puts the menu at 0, and a start at 450 puts
  // it at 399.
  const QPoint shown(std::clamp(at.x(), inside.left(), inside.right()),
                     std::clamp(at.y(), inside.top(), inside.bottom()));
  return view_.viewport()->mapToGlobal(shown);
}

void RowTextPicker::OpenKeyboardMenu() {
  const std::optional<QPoint> at = KeyboardMenuPoint();
  if (!at) return;
  // exec() returns once the menu is closed, so the menu lives as long as it is shown.
  if (std::unique_ptr<QMenu> menu = KeyboardMenu()) menu->exec(*at);
}

// The link is captured as text but the row as a number, so the number has to stay valid until the
// entry is chosen.
std::unique_ptr<QMenu> RowTextPicker::MenuOf(int row, const QString& href) {
  auto menu = std::make_unique<QMenu>(&view_);
  // The whole message, also of a row that shows only its beginning; read
  // when chosen, since that may mean reading the whole message again.
  connect(menu->addAction(QString::fromLatin1(kCopyText)), &QAction::triggered, this,
          [this, row] { PutOnClipboard(delegate_.WholeText(row)); });
  if (!href.isEmpty()) {
    connect(menu->addAction(QString::fromLatin1(kCopyLink)), &QAction::triggered, this, [href] { PutOnClipboard(href); });
  }
  return menu;
}

}  // namespace zell
