#include "text/markdown.h"

#include <QFontDatabase>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <optional>
#include <vector>

#include "text/line_breaks.h"
#include "text/markdown_budget.h"
#include "text/simple_text.h"
#include "theme/theme.h"

namespace zell {
namespace {

constexpr auto kFeatures =
    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectCommonMark | QTextDocument::MarkdownNoHTML);

// The reader's document made ready to show, in one walk over its
// fragments: an image is replaced by its address, shown as plain text, so
// the layout never asks for it and the reader still sees what was linked;
// headings take the theme's pixel sizes; code spans and blocks, which come
// marked fixed-pitch, name the system's fixed font, so they render in it
// whatever the default family is. The changes are collected first (setting
// a format while iterating a block's fragments merges and splits them
// under the iterator) and applied in one edit, so the document's layout
// and observers hear of them once rather than once a fragment.
class Restyler {
 public:
  explicit Restyler(const HeadingSizes& headings) : headings_(headings) {}

  void Run(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      const int level = block.blockFormat().headingLevel();
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
          QTextCharFormat plain = block.charFormat();
          Restyle(plain, level);
          images_.push_back({fragment.position(), fragment.length(), format.toImageFormat().name(), plain});
          continue;
        }
        QTextCharFormat changed = format;
        if (Restyle(changed, level)) restyles_.push_back({fragment.position(), fragment.length(), changed});
      }
    }
    if (restyles_.empty() && images_.empty()) return;
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (const Change& change : restyles_) {
      cursor.setPosition(change.position);
      cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
      cursor.setCharFormat(change.format);
    }
    // Back to front, so earlier positions stay valid.
    for (auto it = images_.rbegin(); it != images_.rend(); ++it) {
      cursor.setPosition(it->position);
      cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
      cursor.insertText(it->name, it->format);
    }
    cursor.endEditBlock();
  }

 private:
  struct Change {
    int position;
    int length;
    QTextCharFormat format;
  };
  struct Image {
    int position;
    int length;
    QString name;
    QTextCharFormat format;
  };

  // Whether `format` changed.
  bool Restyle(QTextCharFormat& format, int headingLevel) {
    bool changed = false;
    if (headingLevel > 0) {
      format.clearProperty(QTextFormat::FontSizeAdjustment);
      format.clearProperty(QTextFormat::FontPointSize);
      format.setProperty(QTextFormat::FontPixelSize,
                         headingLevel == 1 ? headings_.heading : headings_.subHeading);
      changed = true;
    }
    if (format.fontFixedPitch()) {
      // Asked for only when the text holds code.
      if (fixedFamily_.isEmpty()) fixedFamily_ = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
      format.setFontFamilies({fixedFamily_});
      changed = true;
    }
    return changed;
  }

  HeadingSizes headings_;
  QString fixedFamily_;
  std::vector<Change> restyles_;
  std::vector<Image> images_;
};

// A word longer than the row (a long link, a line of code) wraps anywhere
// rather than being cut off.
void WrapAnywhere(QTextDocument& doc) {
  QTextOption wrapping = doc.defaultTextOption();
  wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  doc.setDefaultTextOption(wrapping);
}

}  // namespace

QVariant UntrustedTextDocument::loadResource(int type, const QUrl&) {
  // A null answer would make the image handler try the name as a file, so
  // images get a blank pixel instead.
  if (type == QTextDocument::ImageResource) {
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
  }
  return QString();
}

HeadingSizes ThemeHeadingSizes() {
  const myTheme theme;
  return {static_cast<int>(theme.Size(QStringLiteral("headingText"))),
          static_cast<int>(theme.Size(QStringLiteral("subHeadingText")))};
}

// Code blocks come as lines that must not break, which clips a long line
// at the row's edge: they wrap like the rest, on the given background.
// One edit for all of them, like the fragments' formats.
void WrapCodeBlocks(QTextDocument& doc, const QColor& background) {
  QTextCursor cursor(&doc);
  bool editing = false;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    const bool code = format.nonBreakableLines() || format.hasProperty(QTextFormat::BlockCodeFence) ||
                      format.hasProperty(QTextFormat::BlockCodeLanguage);
    if (!code) continue;
    format.setNonBreakableLines(false);
    if (background.isValid()) format.setBackground(background);
    if (!editing) cursor.beginEditBlock();
    editing = true;
    cursor.setPosition(block.position());
    cursor.setBlockFormat(format);
  }
  if (editing) cursor.endEditBlock();
}

namespace {

// Quoted blocks come indented by 40 pixels a level on both sides, which
// leaves little of a narrow row: they indent at the left only, by as much
// as their bar needs.
void IndentQuotes(QTextDocument& doc) {
  QTextCursor cursor(&doc);
  bool editing = false;
  // Blocks of one level in a row change in one step.
  auto indent = [&](const QTextBlock& first, const QTextBlock& last, int level) {
    if (level <= 0) return;
    if (!editing) cursor.beginEditBlock();
    editing = true;
    QTextBlockFormat margins;
    margins.setLeftMargin(static_cast<qreal>(level) * kQuoteIndent);
    margins.setRightMargin(0);
    cursor.setPosition(first.position());
    cursor.setPosition(last.position(), QTextCursor::KeepAnchor);
    cursor.mergeBlockFormat(margins);
  };
  QTextBlock first = doc.begin();
  int level = first.blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
  for (QTextBlock block = first, last = first; block.isValid(); last = block, block = block.next()) {
    const int next = block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
    if (next == level) continue;
    indent(first, last, level);
    first = block;
    level = next;
  }
  indent(first, doc.lastBlock(), level);
  if (editing) cursor.endEditBlock();
}

// `markdown` through the reader, whole.
void Read(QTextDocument& doc, const QString& markdown, const HeadingSizes& headings,
          const QColor& codeBackground) {
  WrapAnywhere(doc);
  doc.setMarkdown(SoftBreaksAsHard(markdown), kFeatures);
  Restyler(headings).Run(doc);
  WrapCodeBlocks(doc, codeBackground);
  if (markdown.contains(QLatin1Char('>'))) IndentQuotes(doc);
}

// The formats the reader (and the passes after it) give a paragraph and
// its marked words in a document whose default font is `font`: the block's
// margins follow the font's size, code takes the system's fixed font. Read
// from the reader itself, once per pair of fonts. UI thread only.
struct SimpleFormats {
  QFont font;
  QFont fixedFont;
  QTextBlockFormat paragraph;
  QTextCharFormat strong;
  QTextCharFormat emphasis;
  QTextCharFormat code;

  // Plain text and line breaks have no character format of their own.
  QTextCharFormat Of(SimpleRun::Kind kind) const {
    switch (kind) {
      case SimpleRun::Kind::Strong:
        return strong;
      case SimpleRun::Kind::Emphasis:
        return emphasis;
      case SimpleRun::Kind::Code:
        return code;
      case SimpleRun::Kind::Plain:
      case SimpleRun::Kind::LineBreak:
        break;
    }
    return {};
  }
};

const SimpleFormats& FormatsFor(const QFont& font) {
  static std::optional<SimpleFormats> known;
  const QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (known && known->font == font && known->fixedFont == fixedFont) return *known;
  QTextDocument sample;
  sample.setDefaultFont(font);
  Read(sample, QStringLiteral("x **s** *e* `c`"), HeadingSizes{}, QColor());
  SimpleFormats formats{font, fixedFont, sample.begin().blockFormat(), {}, {}, {}};
  for (auto it = sample.begin().begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.text() == u"s") formats.strong = fragment.charFormat();
    if (fragment.text() == u"e") formats.emphasis = fragment.charFormat();
    if (fragment.text() == u"c") formats.code = fragment.charFormat();
  }
  known = std::move(formats);
  return *known;
}

// What the reader makes of a simple text, built the way it builds it: the
// paragraph's format on the first block, each run in its format, and each
// line break (a hard one, see line_breaks.h) a new block of the same
// format, in the format plain text has.
void SetSimpleText(QTextDocument& doc, const std::vector<SimpleRun>& runs) {
  const SimpleFormats& formats = FormatsFor(doc.defaultFont());
  doc.clear();
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  cursor.setBlockFormat(formats.paragraph);
  for (const SimpleRun& run : runs) {
    cursor.setCharFormat(formats.Of(run.kind));
    cursor.insertText(run.kind == SimpleRun::Kind::LineBreak ? QStringLiteral("\n") : run.text.toString());
  }
  cursor.endEditBlock();
}

// Text past the reader's budget, as it stands, in one paragraph after
// what the reader made, in the format plain text has; its line breaks
// are line separators, since a block a line costs the document more than
// the reader's whole budget on a text of many short lines.
void AppendPlainText(QTextDocument& doc, QStringView text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    // Whatever the cursor would take for the end of a block or a frame.
    if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
      shown += QChar::LineSeparator;
    } else if (c == 0xfdd0 || c == 0xfdd1) {
      shown += QChar::ReplacementCharacter;
    } else {
      shown += QChar(c);
    }
  }
  while (shown.endsWith(QChar::LineSeparator)) shown.chop(1);
  const QTextBlockFormat& paragraph = FormatsFor(doc.defaultFont()).paragraph;
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  if (doc.isEmpty()) {  // the reader made nothing of its part
    cursor.setBlockFormat(paragraph);
    cursor.setBlockCharFormat(QTextCharFormat());
  } else {
    cursor.insertBlock(paragraph, QTextCharFormat());
  }
  cursor.insertText(shown, QTextCharFormat());
  cursor.endEditBlock();
}

}  // namespace

void ReadUntrustedMarkdown(QTextDocument& doc, const QString& markdown, const HeadingSizes& headings,
                           const QColor& codeBackground) {
  const qsizetype read = ReaderPrefixLength(markdown);
  Read(doc, read == markdown.size() ? markdown : markdown.first(read), headings, codeBackground);
  if (read < markdown.size()) AppendPlainText(doc, QStringView(markdown).sliced(read));
}

void SetUntrustedMarkdown(QTextDocument& doc, const QString& markdown, const HeadingSizes& headings,
                          const QColor& codeBackground) {
  const qsizetype read = ReaderPrefixLength(markdown);
  const std::optional<std::vector<SimpleRun>> runs = ReadSimpleText(QStringView(markdown).first(read));
  if (!runs) {
    ReadUntrustedMarkdown(doc, markdown, headings, codeBackground);
    return;
  }
  WrapAnywhere(doc);
  SetSimpleText(doc, *runs);
  if (read < markdown.size()) AppendPlainText(doc, QStringView(markdown).sliced(read));
}

}  // namespace zell
