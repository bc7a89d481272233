#include "timeline/reply_line.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <algorithm>

#include "base/isolate.h"
#include "conversation/received_stanza.h"
#include "conversation/records.h"
#include "timeline/message_model.h"
#include "timeline/row_cache.h"

namespace zell {
namespace {

// The start of what the answered message said, as its row reads (no
// Markdown markers): the received text rather than the links the row made
// of it.
QString StartOf(const Message& answered) {
  const std::string text = ReceivedText(answered);
  // Enough bytes for kReplyLineChars characters of any length, and markers;
  // so few that the reader's cost stays small whatever the message holds.
  QTextDocument read;
  read.setMarkdown(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<std::size_t>(text.size(), 8 * kReplyLineChars))),
      QTextDocument::MarkdownNoHTML);
  QString start = read.toPlainText();
  if (start.size() > kReplyLineChars) {
    // Not between the halves of a surrogate pair.
    start.truncate(start[kReplyLineChars - 1].isHighSurrogate() ? kReplyLineChars - 1 : kReplyLineChars);
  }
  for (QChar& c : start) {
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  }
  return start.simplified();
}

}  // namespace

QString ReplyLineText(const Message& answered) {
  return QStringLiteral("%1: %2").arg(QString::fromStdString(answered.Author), StartOf(answered));
}

QRect ReplyLineArea(const RowCache& s, const RowLayout& layout) {
  if (layout.reply.answered < 0) return {};
  return {RowCache::kPaddingX, RowCache::kPaddingY + s.AuthorHeight() + s.Spacing(), s.ContentWidth(),
          s.style.Get().lineSpacing};
}

void PaintReplyLine(QPainter& painter, RowCache& s, RowLayout& layout, const QStyleOptionViewItem& option) {
  ReplyLine& line = layout.reply;
  if (line.answered < 0) return;
  const QRect area = ReplyLineArea(s, layout).translated(option.rect.topLeft());
  const Qt::LayoutDirection direction = painter.layoutDirection();
  if (line.width != area.width() || line.direction != direction) {
    const Message& answered = s.model.Record(line.answered);
    // Names and text from others, each kept to its own direction.
    const QString drawn = QStringLiteral("%1: %2").arg(IsolatedText(answered.Author), IsolatedText(StartOf(answered)));
    line.shaped = s.shapedLines.Line(drawn, s.TextFont(), area.width(), direction);
    line.width = area.width();
    line.direction = direction;
  }
  const qreal left = QStyle::visualAlignment(direction, Qt::AlignLeft) & Qt::AlignRight
                         ? area.right() + 1 - line.shaped.size().width()
                         : area.left();
  painter.save();
  painter.setFont(s.TextFont());
  painter.setPen(option.palette.color(QPalette::PlaceholderText));
  painter.drawStaticText(QPointF(left, area.top()), line.shaped);
  painter.restore();
}

bool SelectAnsweredRow(RowCache& s, const RowLayout& layout, const QStyleOptionViewItem& option, QPointF at) {
  if (!ReplyLineArea(s, layout).translated(option.rect.topLeft()).contains(at.toPoint())) return false;
  const QModelIndex answered = s.model.index(layout.reply.answered);
  if (!answered.isValid() || s.view == nullptr) return false;
  s.view->selectionModel()->setCurrentIndex(answered, QItemSelectionModel::ClearAndSelect);
  s.view->scrollTo(answered, QAbstractItemView::PositionAtCenter);
  return true;
}

}  // namespace zell
