#include "timeline/spoken_row.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "conversation/records.h"
#include "conversation/row_details.h"
#include "text/markdown.h"
#include "timeline/edited_mark.h"
#include "timeline/reaction_chips.h"

namespace zell {
namespace {

// How much of the Markdown source is read for kSpokenTextMax characters said:
// marks and link addresses take room that is not said.
constexpr std::size_t kReadBytes = 8 * kSpokenTextMax;

// `text` cut after at most `bytes` bytes, never inside a UTF-8 sequence.
std::string_view Beginning(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// `text` cut to at most `chars` characters, never between the halves of a
// surrogate pair, with an ellipsis where it was cut.
QString Cut(QString text, int chars) {
  if (text.size() <= chars) return text;
  int end = chars;
  if (text.at(end).isLowSurrogate()) --end;
  text.truncate(end);
  return text + QChar(0x2026);
}

QString Reactions(const RowReactions& reactions) {
  QStringList chips;
  for (const RowReactions::Chip& chip : reactions.Chips()) {
    chips << ChipText(chip);
  }
  return QStringLiteral("reactions: ") + chips.join(QStringLiteral(", "));
}

}  // namespace

QString SpokenText(std::string_view markdown) {
  const std::string_view read = Beginning(markdown, kReadBytes);
  UntrustedTextDocument doc;
  SetUntrustedMarkdown(doc, QString::fromUtf8(read.data(), static_cast<qsizetype>(read.size())),
                       HeadingSizes{});
  // Paragraphs, lines and the object characters of inline pictures become
  // single spaces: a name is said as one line.
  QString words = doc.toPlainText();
  words.replace(QChar::ObjectReplacementCharacter, QLatin1Char(' '));
  return Cut(words.simplified(), kSpokenTextMax);
}

QString SpokenRow(const Message& m) {
  QString who = QString::fromStdString(m.Author);
  if (IsPrivateMessage(m)) who = QStringLiteral("private message from ") + who;
  QStringList head;
  if (!who.isEmpty()) head << who;
  if (const QString time = ShortSentTime(m); !time.isEmpty()) head << time;
  QString spoken = head.join(QStringLiteral(", "));
  const QString text = SpokenText(m.Content);
  if (!text.isEmpty()) spoken = spoken.isEmpty() ? text : spoken + QStringLiteral(": ") + text;

  QStringList after;
  if (!m.Image.Empty()) {
    const QString host = QUrl(QString::fromStdString(m.ImageLink)).host();
    after << (host.isEmpty() ? QStringLiteral("picture") : QStringLiteral("picture from ") + host);
  }
  if (m.More.Get().Edited.isValid()) after << QString::fromLatin1(kEditedMark);
  if (!m.SendFailure.empty()) after << QStringLiteral("not sent: ") + QString::fromStdString(m.SendFailure);
  if (HasChips(m)) after << Reactions(*m.More.Get().Reactions);
  if (!after.isEmpty()) spoken += QStringLiteral("; ") + after.join(QStringLiteral("; "));
  // Names and errors come from the network too: the whole stays bounded.
  return Cut(spoken, 4 * kSpokenTextMax);
}

}  // namespace zell
