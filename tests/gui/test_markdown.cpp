// Markdown rendering of untrusted message text: a table of inputs, each
// rendered into a document and laid out and painted, checked for the text it
// shows, its heading sizes and code font, and that it loads nothing.
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "support/utf8.h"
#include "text/markdown.h"

namespace {

using zelltest::U;

// Two different numbers, so a heading given the other level's size fails the check.
constexpr zell::HeadingSizes kSizes{23, 17};

struct Span {
  QString text;
  QTextCharFormat format;
  // Taken from the block that holds the fragment; 0 when that block is not a heading.
  int headingLevel;
};
// A fragment is a run of text in one format, so "# a **b** c" gives three spans, all of level 1. A
// block without text gives none.
QList<Span> Spans(const QTextDocument& doc) {
  QList<Span> spans;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      spans.append({it.fragment().text(), it.fragment().charFormat(), block.blockFormat().headingLevel()});
    }
  }
  return spans;
}

}  // namespace

// Only the input and the text to look for vary by row; the checks on images, sizes and fonts apply
// to every row, so a new shape of input needs just a new row.
class MarkdownTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void rendersSafely_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("shown");  // a text the rendering must contain
    QTest::newRow("heading with bold inside") << U("# a **b** c") << U("a b c");
    QTest::newRow("sub-heading with code inside") << U("## x `y` z") << U("x y z");
    QTest::newRow("heading with link and emphasis") << U("### [l](https://a.example) *e* **s** `c`") << U("l e s c");
    QTest::newRow("setext heading with styles") << U("a **b** `c`\n===") << U("a b c");
    QTest::newRow("heading holding only code") << U("# `only`") << U("only");
    // The picture's address is expected as text in place of the picture.
    QTest::newRow("heading with an image") << U("# ![p](https://a.example/p.png) **b**") << U("https://a.example/p.png");
    QTest::newRow("empty heading") << U("#") << QString();
    // Plain text has a line break between blocks, so only the last heading is looked for; the
    // sizes are checked in all six.
    QTest::newRow("every style in a row of headings")
        << U("# **a**\n## *b*\n### `c`\n#### ~~d~~\n##### [e](https://e.example)\n###### **f** `g`") << U("f g");
    QTest::newRow("code spans around styles") << U("`a` **b** `c` *d* `e`") << U("a b c d e");
    // Marks inside a fence are not read as Markdown, so the asterisks must still be there.
    QTest::newRow("fenced code block") << U("```\nx **y**\n```\n# after") << U("x **y**");
    QTest::newRow("code in a list in a quote") << U("> - `a` **b**\n>   - `c`") << U("a b");
    QTest::newRow("raw HTML stays text") << U("# <b>x</b> <img src=\"file:///etc/passwd\">") << U("<b>x</b>");
    QTest::newRow("unclosed styles") << U("# **a `b *c") << U("a");
    // This row tries depth more than length: reading, layout and painting must each get through
    // the nesting.
    QTest::newRow("10,000-deep quotes") << QString(10000, u'>') + U(" deep") << U("deep");
    QTest::newRow("10,000-deep lists") << QString(10000, u'-') + U(" deep") << QString();
    QTest::newRow("10,000 brackets") << QString(10000, u'[') + U("x") << U("x");
    QTest::newRow("2,000 headings with code") << U("# a `b` **c**\n").repeated(2000) << U("a b c");
    // The override changes how the letters are drawn, not their stored order, so the word is still
    // found.
    QTest::newRow("bidi override in a heading") << U("# \u202e**evil** `x`") << U("evil");
  }
  void rendersSafely() {
    QFETCH(QString, markdown);
    QFETCH(QString, shown);
    zell::UntrustedTextDocument doc;
    zell::SetUntrustedMarkdown(doc, markdown, kSizes);
    // Some rows give very long texts, so a failure prints only the first 200 characters.
    QVERIFY2(doc.toPlainText().contains(shown), qPrintable(doc.toPlainText().left(200)));

    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const Span& span : Spans(doc)) {
      if (span.format.isImageFormat()) QFAIL("an image is in the document");
      if (span.headingLevel > 0) {
        // Level 1 has its own size and all deeper levels share the other. Code and bold inside a
        // heading are held to it too.
        const int pixels = span.headingLevel == 1 ? kSizes.heading : kSizes.subHeading;
        QCOMPARE(span.format.property(QTextFormat::FontPixelSize).toInt(), pixels);
      }
      if (span.format.fontFixedPitch()) QVERIFY(span.format.fontFamilies().toStringList().contains(fixed));
    }
    // Layout and painting of the result work too.
    doc.setTextWidth(400);
    QImage target(400, 200, QImage::Format_ARGB32);
    // Declared after the image, so the painter is destroyed before the image it paints on.
    QPainter painter(&target);
    // The rectangle limits the drawing to the image, however tall the document is.
    doc.drawContents(&painter, QRectF(0, 0, 400, 200));
  }
};

QTEST_MAIN(MarkdownTest)
#include "test_markdown.moc"
