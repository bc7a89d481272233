#pragma once
// What the message delegate keeps about the rows of its list: a few numbers
// for every row (its height and what it was measured for), and for the rows
// shown lately their text layouts, drawn lines and scaled pictures. The
// fonts and sizes come from the row style, read once per layout. UI thread
// only, like the list.
#include <QImage>
#include <QListView>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "text/markdown.h"
#include "theme/nick_colours.h"
#include "text/shaped_lines.h"
#include "timeline/message_delegate.h"
#include "timeline/recent_rows.h"
#include "timeline/reply_line.h"
#include "timeline/row_documents.h"
#include "timeline/row_style.h"
#include "timeline/scaled_pictures.h"
#include "timeline/shown_time.h"
#include "timeline/text_selection.h"

namespace zell {

class MessageListModel;
struct Message;

// What stays known about every row: a few numbers, the flags together
// (24 bytes a row, kept for every row of the tab).
struct RowMetrics {
  int width = -1;  // the row width `height` belongs to; -1: unknown
  int pictureLimit = -1;  // the tallest picture `height` allowed
  int height = 0;
  QSize picture;  // the stored picture's own size; invalid when it shows none
  bool exact = false;
  bool pictureChecked = false;
  bool expanded = false;  // the user asked for the whole of a long message
};

// The author line and the time of a recently shown row as they are drawn,
// shaped once rather than on every paint.
struct RowLines {
  bool timeKnown = false;
  QString time;  // empty when the record has no time
  int timeWidth = 0;
  QStaticText timeText;
  // The width `author` was elided to and the direction both lines were
  // laid out in; -1: not yet.
  int authorWidth = -1;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  QStaticText author;
  // The author's accent (nick_colours.h), -1 until known, and whether the
  // row is the user's own.
  int accent = -1;
  bool own = false;
};

// The text layout of a recently shown row.
struct RowLayout {
  int width = -1;
  std::unique_ptr<UntrustedTextDocument> doc;
  int textHeight = 0;
  bool cut = false;  // shows only the beginning of its message
  RowLines lines;
  ReplyLine reply;
  bool quoted = false;  // holds a quote
  std::vector<QRectF> quoteBars;  // at `width`
};

class RowCache {
 public:
  RowCache(MessageDelegate& o, const MessageListModel& m, QListView& v);

  static constexpr int kPaddingX = MessageDelegate::kPaddingX;
  static constexpr int kPaddingY = MessageDelegate::kPaddingY;

  MessageDelegate& owner;
  const MessageListModel& model;
  QPointer<QListView> view;
  HeadingSizes headings = ThemeHeadingSizes();
  std::vector<RowMetrics> rows;
  RecentRows<RowLayout> layouts;
  ScaledPictures pictures{MessageDelegate::kPictureCacheBytes};
  bool relayoutQueued = false;
  MessageDelegate::PictureHooks pictureHooks;
  RowTextRange textSelection;
  ShapedLines shapedLines;
  NickColours nickColours;
  RowStyle style;
  RowDocuments documents;
  ShownTime lastTime;

  RowMetrics& Metrics(int row);
  // True when the look changed, which voids every height and layout.
  bool Restyle();

  const QFont& TextFont() const { return style.Get().text; }
  const QFont& AuthorFont() const { return style.Get().author; }
  int Spacing() const { return style.Get().spacing; }
  int RowWidth() const { return std::max(1, view->viewport()->width() - 2 * view->spacing()); }
  int ContentWidth() const { return std::max(1, RowWidth() - 2 * kPaddingX); }
  int AuthorHeight() const { return style.Get().authorHeight; }

  // The stored picture's own size; kept while the decoded picture is
  // dropped and fetched again, so the row keeps its height.
  QSize Picture(int row);
  int Height(int textHeight, QSize shownPicture, bool cut, int replyLine = 0, bool chips = false) const;
  // The height of the line above a reply's text naming what it answers;
  // 0 for a row without one.
  int ReplyLineHeight(int row) const;
  int ReplyLineHeight(const RowLayout& layout) const { return layout.reply.answered < 0 ? 0 : style.Get().lineSpacing; }
  // The rows the viewport shows at most (each at least one line of text
  // tall) and the margin.
  std::size_t KeptRows() const;
  // The part of the row's text that is shown: the beginning of a long
  // message until the user expands it.
  std::string_view ShownText(int row);
  bool Cut(int row);
  int ExpanderHeight() const { return style.Get().lineSpacing; }
  int ExpanderWidth();
  int EstimateTextHeight(std::string_view text, int width) const { return style.EstimateTextHeight(text, width); }
  // The document of `text`, not yet laid out.
  void Fill(UntrustedTextDocument& doc, std::string_view text);
  RowLayout& Layout(int row);

  // A picture taller than the viewport is scaled down to its height.
  int PictureLimit() const { return std::max(1, view->viewport()->height()); }
  QSize ShownSize(int row);
  // The row's picture at its shown size: the record's own when it has that
  // size, else a copy scaled once while the row is recent. Nothing while
  // the record holds no decoded picture (it is asked for again).
  const QImage* PictureImage(int row);
  void DropPicture(int row) { pictures.Drop(row); }
  // Asks the list for a new layout once the current paint is over.
  void QueueRelayout();
  // The row's time as drawn, read from the record once while the row is
  // recent.
  RowLines& TimeOf(int row, RowLayout& layout);
  // Where the time is drawn for a time `timeWidth` wide, relative to the
  // row's top left corner; empty when there is none.
  QRect TimeArea(int timeWidth) const;
  // Where the expander of a row laid out as `layout` is drawn, relative to
  // the row's top left corner; empty when the row shows its whole message.
  QRect ExpanderArea(const RowLayout& layout);
  QPoint TextOrigin(const QRect& rowRect, const RowLayout& layout) const;
};

}  // namespace zell
