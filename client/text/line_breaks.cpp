#include "text/line_breaks.h"

#include <QStringList>

namespace zell {
namespace {

qsizetype LeadingSpaces(QStringView line) {
  qsizetype n = 0;
  while (n < line.size() && line[n] == QLatin1Char(' ')) ++n;
  return n;
}

bool IsBlank(QStringView line) { return line.trimmed().isEmpty(); }

// The line without the quote markers and list markers it starts with, so
// that a fence inside a quote or a list item is still seen as one.
QStringView WithoutContainerMarkers(QStringView line) {
  for (;;) {
    const qsizetype spaces = LeadingSpaces(line);
    if (spaces > 3 || spaces >= line.size()) return line;
    const QChar c = line[spaces];
    if (c == QLatin1Char('>')) {
      line = line.mid(spaces + 1);
      if (!line.isEmpty() && line[0] == QLatin1Char(' ')) line = line.mid(1);
      continue;
    }
    const bool bullet = c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+');
    if (bullet && spaces + 1 < line.size() && line[spaces + 1] == QLatin1Char(' ')) {
      line = line.mid(spaces + 2);
      continue;
    }
    qsizetype digits = spaces;
    while (digits < line.size() && digits - spaces < 9 && line[digits].isDigit()) ++digits;
    if (digits > spaces && digits + 1 < line.size() &&
        (line[digits] == QLatin1Char('.') || line[digits] == QLatin1Char(')')) && line[digits + 1] == QLatin1Char(' ')) {
      line = line.mid(digits + 2);
      continue;
    }
    return line;
  }
}

// A code fence: at least three backticks or tildes after at most three
// spaces. Sets `marker` and `length`.
bool IsFence(QStringView line, QChar& marker, qsizetype& length) {
  const qsizetype spaces = LeadingSpaces(line);
  if (spaces > 3 || spaces >= line.size()) return false;
  const QChar c = line[spaces];
  if (c != QLatin1Char('`') && c != QLatin1Char('~')) return false;
  qsizetype n = 0;
  while (spaces + n < line.size() && line[spaces + n] == c) ++n;
  if (n < 3) return false;
  // A backtick fence's info text holds no backtick.
  if (c == QLatin1Char('`') && line.mid(spaces + n).contains(QLatin1Char('`'))) return false;
  marker = c;
  length = n;
  return true;
}

bool ClosesFence(QStringView line, QChar marker, qsizetype length) {
  QChar c;
  qsizetype n = 0;
  if (!IsFence(line, c, n) || c != marker || n < length) return false;
  return IsBlank(line.mid(LeadingSpaces(line) + n));
}

bool IsIndentedCode(QStringView line) {
  return line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1String("    "));
}

// How many quote markers open the line, each after at most three spaces.
int QuoteDepth(QStringView line) {
  int depth = 0;
  for (;;) {
    const qsizetype spaces = LeadingSpaces(line);
    if (spaces > 3 || spaces >= line.size() || line[spaces] != QLatin1Char('>')) return depth;
    ++depth;
    line = line.mid(spaces + 1);
  }
}

}  // namespace

QString SoftBreaksAsHard(const QString& markdown) {
  if (!markdown.contains(QLatin1Char('\n'))) return markdown;
  const QStringList lines = markdown.split(QLatin1Char('\n'));
  QString out;
  out.reserve(markdown.size() + 2 * lines.size());
  bool inFence = false;
  QChar fenceMarker;
  qsizetype fenceLength = 0;
  // An indented line starts a code block only where no paragraph goes on.
  bool paragraphOpen = false;
  bool inIndentedCode = false;
  int fenceDepth = 0;  // the quote depth the open fence stands in
  int depth = lines.isEmpty() ? 0 : QuoteDepth(lines[0]);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const QStringView content = WithoutContainerMarkers(line);
    // A fence ends with the quote it stands in.
    if (inFence && depth < fenceDepth) inFence = false;
    bool code = false;
    if (inFence) {
      code = true;
      if (ClosesFence(content, fenceMarker, fenceLength)) inFence = false;
    } else if (IsFence(content, fenceMarker, fenceLength)) {
      code = true;
      inFence = true;
      fenceDepth = depth;
      paragraphOpen = false;
    } else if (IsBlank(line)) {
      paragraphOpen = false;
    } else if (IsIndentedCode(line) && (!paragraphOpen || inIndentedCode)) {
      code = true;
      inIndentedCode = true;
    } else {
      paragraphOpen = true;
      inIndentedCode = false;
    }
    // A break at the end of a paragraph is ignored, so only the lines a
    // next line follows need one; it goes before a carriage return.
    const bool last = i + 1 == lines.size();
    // A line ending in a backslash already has its hard break.
    const bool backslashBreak = line.endsWith(QLatin1Char('\\')) || line.endsWith(QLatin1String("\\\r"));
    if (last || code || IsBlank(line) || backslashBreak) {
      out += line;
    } else if (line.endsWith(QLatin1Char('\r'))) {
      out += QStringView(line).chopped(1);
      out += QLatin1String("  \r");
    } else {
      out += line;
      out += QLatin1String("  ");
    }
    if (last) break;
    out += QLatin1Char('\n');
    // A line with fewer quote markers ends the deeper quotes rather than
    // going on in them: the markers it keeps on a line of their own.
    const int nextDepth = QuoteDepth(lines[i + 1]);
    const bool topLevelCode = code && (inIndentedCode || (inFence && fenceDepth == 0));
    if (!topLevelCode && nextDepth < depth && !IsBlank(lines[i + 1])) {
      out += QString(nextDepth, QLatin1Char('>'));
      out += QLatin1Char('\n');
      paragraphOpen = false;
    }
    depth = nextDepth;
  }
  return out;
}

}  // namespace zell
