#pragma once
// Paints the rows of a conversation list and tells their heights. A row is
// the author line in bold, the message text rendered from Markdown and
// wrapped at the list's width, and the picture under it. UI thread only.
//
// Heights: laying out every row of a long conversation would take seconds,
// so a row's height starts as an estimate from its text length and picture
// size, and becomes exact (a real text layout) when the row is measured,
// which the list does for every row it shows. Text layouts, and pictures
// scaled to a width other than the one they were decoded at, are kept for a
// bounded number of recent rows; per row only a few numbers stay. The
// decoded pictures themselves are held by the records (image_download.h).
#include <QListView>
#include <QSize>
#include <QStyledItemDelegate>
#include <functional>
#include <limits>
#include <memory>

class QTextDocument;

namespace zell {

class MessageListModel;
struct Message;
class RowCache;
struct RowTextRange;

class MessageDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Padding around a row's content and between its parts.
  static constexpr int kPaddingX = 8;
  static constexpr int kPaddingY = 4;
  // The private-message mark left of the author line, and the gap between
  // the author line and the time.
  static constexpr int kPrivateMarkX = 3;
  static constexpr int kPrivateMarkWidth = 3;
  static constexpr int kTimeGap = 12;
  // How many rows keep their text layout and scaled picture: as many as
  // the viewport can show at once and this many more (a text layout costs
  // some 15 KB, so a fixed number large enough for a tall window would
  // cost a small one more than its rows).
  static constexpr std::size_t kLayoutMarginRows = 16;
  static constexpr qint64 kPictureCacheBytes = 24LL * 1024 * 1024;

  // `model` and `view` outlive the delegate.
  MessageDelegate(const MessageListModel& model, QListView& view);
  ~MessageDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Over the private-message mark: "private message"; elsewhere the row's
  // tooltip, its full date.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Makes the height of `row` exact at the current width; true when it
  // differs from the height reported before.
  bool Measure(int row);
  // Where the "edited" mark of `record` is drawn in a row at `rowRect`
  // whose time is drawn at `timeArea` (empty: none); empty when never edited.
  QRect EditedMark(const Message& record, const QRect& rowRect, const QRect& timeArea) const;
  // Where the reaction chips of `row`, drawn at `rowRect`, start.
  QPoint ChipsOrigin(int row, const QRect& rowRect) const;
  // Drops what is known about `row` after its record changed.
  void Forget(int row);
  // Re-reads every record's picture state (after a refresh that may have
  // changed any record).
  void RecheckAll();

  // Reads fonts and spacing from the view again; true when they changed,
  // which makes every row estimated again.
  bool Restyle();

  // The width rows are laid out for.
  int RowWidth() const;
  // The laid-out text of `row` at the current width: for a very long
  // message that is not expanded, only its beginning.
  const QTextDocument& RowDocument(int row);
  // The whole text of `row`'s message as plain text, also of a message the
  // row shows only the beginning of.
  QString WholeText(int row);
  // Where "show the whole message" is drawn under a row that shows only the
  // beginning of its message, relative to the row's top left corner; empty
  // for any other row.
  QRect ExpanderArea(int row);
  // Shows the whole message of `row` (a click on the expander).
  void Expand(int row);
  // The size at which the row's picture is shown; empty when it shows none.
  QSize ShownPictureSize(int row);
  // The area of the row's text, relative to the row's top left corner.
  QRect TextArea(int row);
  // Where the private-message mark is drawn (for rows that have one) and
  // where the time is drawn, relative to the row's top left corner.
  QRect PrivateMarkArea() const;
  QRect SentTimeArea(int row) const;

  // A picture at `own` size as shown in `width` by `height` pixels: its own
  // size, or scaled down to fit with its aspect ratio kept when wider or
  // taller.
  static QSize FitPicture(QSize own, int width, int height = std::numeric_limits<int>::max());
  // The width of a row's text and picture.
  int ContentWidth() const;

  // The part of a row's text the user selected, painted over that text.
  void SetTextSelection(const RowTextRange& range);

  // Told of every painted row that shows a picture, held or not.
  struct PictureHooks {
    std::function<void(int row)> showing;
  };
  void SetPictureHooks(PictureHooks hooks);

 private:
  std::unique_ptr<RowCache> state_;
};

}  // namespace zell
