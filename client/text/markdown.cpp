#include "text/markdown.h"

#include <QFontDatabase>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <optional>
#include <vector>

#include "text/line_breaks.h"
#include "text/simple_text.h"
#include "theme/theme.h"

namespace zell {
namespace {

constexpr auto kFeatures =
    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectCommonMark | QTextDocument::MarkdownNoHTML);

// An image in the text is replaced by its address, shown as plain text, so
// the layout never asks for it and the reader still sees what was linked.
void ReplaceImagesByTheirAddress(QTextDocument& doc) {
  struct Found {
    int position;
    int length;
    QString name;
    QTextCharFormat textFormat;
  };
  std::vector<Found> images;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      QTextCharFormat plain = block.charFormat();
      images.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat().name(), plain});
    }
  }
  // Back to front, so earlier positions stay valid.
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    QTextCursor cursor(&doc);
    cursor.setPosition(it->position);
    cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
    cursor.insertText(it->name, it->textFormat);
  }
}

// A fragment range and the format it is to take. Formats are collected first
// and applied afterwards: setting a format while iterating a block's
// fragments merges and splits them under the iterator.
struct Restyle {
  int position;
  int length;
  QTextCharFormat format;
};

void Apply(QTextDocument& doc, const std::vector<Restyle>& changes) {
  for (const Restyle& change : changes) {
    QTextCursor cursor(&doc);
    cursor.setPosition(change.position);
    cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(change.format);
  }
}

void SizeHeadings(QTextDocument& doc, const HeadingSizes& headings) {
  std::vector<Restyle> changes;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    if (level <= 0) continue;
    const int pixels = level == 1 ? headings.heading : headings.subHeading;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QTextCharFormat format = fragment.charFormat();
      format.clearProperty(QTextFormat::FontSizeAdjustment);
      format.clearProperty(QTextFormat::FontPointSize);
      format.setProperty(QTextFormat::FontPixelSize, pixels);
      changes.push_back({fragment.position(), fragment.length(), format});
    }
  }
  Apply(doc, changes);
}

// Code spans and blocks come marked fixed-pitch; naming the system's fixed
// font makes them render in it whatever the default family is.
void UseFixedFontForCode(QTextDocument& doc) {
  QString family;  // asked for only when the text holds code
  std::vector<Restyle> changes;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().fontFixedPitch()) continue;
      if (family.isEmpty()) family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
      QTextCharFormat format = fragment.charFormat();
      format.setFontFamilies({family});
      changes.push_back({fragment.position(), fragment.length(), format});
    }
  }
  Apply(doc, changes);
}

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
void WrapCodeBlocks(QTextDocument& doc, const QColor& background) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    const bool code = format.nonBreakableLines() || format.hasProperty(QTextFormat::BlockCodeFence) ||
                      format.hasProperty(QTextFormat::BlockCodeLanguage);
    if (!code) continue;
    format.setNonBreakableLines(false);
    if (background.isValid()) format.setBackground(background);
    QTextCursor(block).setBlockFormat(format);
  }
}

void ReadUntrustedMarkdown(QTextDocument& doc, const QString& markdown, const HeadingSizes& headings,
                           const QColor& codeBackground) {
  WrapAnywhere(doc);
  doc.setMarkdown(SoftBreaksAsHard(markdown), kFeatures);
  ReplaceImagesByTheirAddress(doc);
  SizeHeadings(doc, headings);
  UseFixedFontForCode(doc);
  WrapCodeBlocks(doc, codeBackground);
}

namespace {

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
  ReadUntrustedMarkdown(sample, QStringLiteral("x **s** *e* `c`"), HeadingSizes{}, QColor());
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

}  // namespace

void SetUntrustedMarkdown(QTextDocument& doc, const QString& markdown, const HeadingSizes& headings,
                          const QColor& codeBackground) {
  const std::optional<std::vector<SimpleRun>> runs = ReadSimpleText(markdown);
  if (!runs) {
    ReadUntrustedMarkdown(doc, markdown, headings, codeBackground);
    return;
  }
  WrapAnywhere(doc);
  SetSimpleText(doc, *runs);
}

}  // namespace zell
