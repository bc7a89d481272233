// Texts without Markdown, or with only whole words marked, are built into
// their documents without the Markdown reader. What is built must be what
// the reader builds: the same blocks and block formats, the same text in
// the same character formats, the same pixels. Which texts take that way
// is checked against the syntax they could hold.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <random>

#include "support/utf8.h"
#include "text/markdown.h"
#include "text/simple_text.h"

namespace {

using zelltest::U;

// Compares two ways of filling a text document: zell::SetUntrustedMarkdown, which builds simple
// texts directly, and zell::ReadUntrustedMarkdown, which runs the Markdown reader.
// CheckBuiltAsRead first requires that zell::ReadSimpleText accepts the text, then fills one
// document each way, with these same heading sizes, and compares blocks, HTML, frame, wrapping
// and, if asked, the painted picture. The tables give hand-picked texts, first for what counts as
// simple and then for equal results. The last test adds generated texts and skips those that don't
// read as simple.
constexpr zell::HeadingSizes kSizes{23, 17};

// A run of text in one character format; neighbouring fragments of the
// same format count as one.
struct Run {
  QString text;
  QTextCharFormat format;
  bool operator==(const Run&) const = default;
};
struct Block {
  QTextBlockFormat format;
  // A block's own character format is separate from its runs' formats; it is compared too, since
  // the runs alone wouldn't show a difference there.
  QTextCharFormat charFormat;
  QList<Run> runs;
  bool operator==(const Block&) const = default;
};
QList<Block> Blocks(const QTextDocument& doc) {
  QList<Block> blocks;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    Block b{block.blockFormat(), block.charFormat(), {}};
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Where a document splits its text can depend on how it was filled, so "ab" and "c" in one
      // format become one run "abc" and don't count as a difference.
      if (!b.runs.isEmpty() && b.runs.back().format == fragment.charFormat()) {
        b.runs.back().text += fragment.text();
      } else {
        b.runs.append({fragment.text(), fragment.charFormat()});
      }
    }
    blocks.append(b);
  }
  return blocks;
}

// A document set up as a row's.
struct RowDocument {
  explicit RowDocument(const QFont& font) {
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
  }
  zell::UntrustedTextDocument doc;
};

QImage Painted(QTextDocument& doc, int width) {
  // The width comes first because wrapping decides the height. The height is cut to a whole number
  // and one is added so the last partial pixel row fits: 33.6 gives 34.
  doc.setTextWidth(width);
  QImage image(width, static_cast<int>(doc.size().height()) + 1, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  doc.drawContents(&painter);
  return image;
}

QList<QFont> Fonts() {
  // A second size shows up a font size that was fixed instead of taken from the document's default
  // font.
  QFont large = QFont();
  large.setPointSize(QFont().pointSize() + 7);
  return {QFont(), large};
}

// Both ways for `text`, which must read as simple, in each font; a
// failure names the text and shows both documents.
void CheckBuiltAsRead(const QString& text, bool pixels) {
  // A failed check leaves only this function, not the test that called it, so a caller that loops
  // has to ask QTest::currentTestFailed() itself.
  QVERIFY2(zell::ReadSimpleText(text).has_value(), qPrintable(text));
  for (const QFont& font : Fonts()) {
    RowDocument built(font);
    RowDocument read(font);
    zell::SetUntrustedMarkdown(built.doc, text, kSizes);
    zell::ReadUntrustedMarkdown(read.doc, text, kSizes);
    QVERIFY2(Blocks(built.doc) == Blocks(read.doc),
             qPrintable(text + U("\nbuilt: ") + built.doc.toHtml() + U("\nread: ") + read.doc.toHtml()));
    QCOMPARE(built.doc.toHtml(), read.doc.toHtml());
    QCOMPARE(built.doc.rootFrame()->frameFormat(), read.doc.rootFrame()->frameFormat());
    QCOMPARE(built.doc.defaultTextOption().wrapMode(), read.doc.defaultTextOption().wrapMode());
    if (pixels) {
      // At 150 pixels longer texts have to wrap. Painting also sets the width on both documents,
      // so the sizes compared next are those at the same width.
      QCOMPARE(Painted(built.doc, 150), Painted(read.doc, 150));
      QCOMPARE(built.doc.size(), read.doc.size());
    }
  }
}

// Chat lines as the test bed's flooding peer makes them.
QString FloodLine(std::mt19937& rng) {
  static const char* const kWords[] = {"the",   "room",     "build", "is",     "green",   "again", "who",
                                       "broke", "it",       "lunch", "at",     "noon",    "naïve", "Grüße",
                                       "東京",  "привет",   "café",  "ζ",      "ok",      "thanks", "see",
                                       "log",   "deploy",   "😀",    "**bold**", "`code`", "_soft_",
                                       "https://img3.unresolved.invalid/p7.png"};
  // From 2 to 31 words. A line break takes the place of a space about once in 12, and only between
  // words, so the text never opens or ends with one.
  const int words = 2 + static_cast<int>(rng() % 30);
  QString line;
  for (int i = 0; i < words; ++i) {
    if (i > 0) line += rng() % 12 == 0 ? u'\n' : u' ';
    line += U(kWords[rng() % std::size(kWords)]);
  }
  return line;
}

}  // namespace

class SimpleTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this before the slot of the same name without _data, and then that slot once for
  // each row; the column names must match those in QFETCH.
  void readsOnlySimpleTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("simple");
    QTest::newRow("words") << U("the build is green again") << true;
    QTest::newRow("lines") << U("one\ntwo\nthree") << true;
    QTest::newRow("beyond ASCII") << U("naïve Grüße 東京 привет 😀 العربية") << true;
    // #, -, + and = can open a heading, list or underline only at the start of a line; inside a
    // line they stay text.
    QTest::newRow("punctuation that marks nothing") << U("(yes), \"no\"; 'maybe'? 50% of $3 - C# + a = b! ok.") << true;
    QTest::newRow("address as text") << U("see https://img1.example/p2.png now") << true;
    // A number opens a list only with . or ) after it, as in "1. a" further down.
    QTest::newRow("digits opening a line") << U("2024 was long\n42") << true;
    QTest::newRow("several spaces inside") << U("a  b   c") << true;
    QTest::newRow("marked words") << U("**bold** and *it* and _soft_ and `code`") << true;
    QTest::newRow("marked word opening lines") << U("**a** b\n`c` d\n_e_\n*f*") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank line") << U("a\n\nb") << false;
    QTest::newRow("trailing line break") << U("a\n") << false;
    QTest::newRow("leading line break") << U("\na") << false;
    QTest::newRow("leading space") << U(" a") << false;
    QTest::newRow("trailing space") << U("a ") << false;
    // In Markdown spaces before a break can matter: two or more make a hard break. A single one is
    // already turned away here.
    QTest::newRow("space before a break") << U("a \nb") << false;
    QTest::newRow("indented line") << U("a\n    b") << false;
    QTest::newRow("tab") << U("a\tb") << false;
    QTest::newRow("carriage return") << U("a\r\nb") << false;
    QTest::newRow("null") << QString(QChar(u'\0')) + U("a") << false;
    QTest::newRow("byte order mark") << QString(QChar(0xfeff)) + U("a") << false;
    QTest::newRow("line separator") << U("a") + QChar(0x2028) + U("b") << false;
    QTest::newRow("lone surrogate") << U("a") + QChar(0xd800) + U("b") << false;
    QTest::newRow("heading") << U("# a") << false;
    QTest::newRow("quote") << U("> a") << false;
    QTest::newRow("bullet -") << U("- a") << false;
    QTest::newRow("bullet +") << U("+ a") << false;
    QTest::newRow("bullet *") << U("* a") << false;
    QTest::newRow("ordered list .") << U("1. a") << false;
    QTest::newRow("ordered list )") << U("12) a") << false;
    QTest::newRow("setext underline =") << U("a\n===") << false;
    QTest::newRow("setext underline -") << U("a\n-") << false;
    QTest::newRow("rule") << U("***") << false;
    QTest::newRow("rule of underscores") << U("___") << false;
    QTest::newRow("fence") << U("```\na\n```") << false;
    QTest::newRow("link") << U("[a](https://a.example)") << false;
    QTest::newRow("link reference") << U("[a]: https://a.example") << false;
    QTest::newRow("autolink") << U("<https://a.example>") << false;
    QTest::newRow("html") << U("a <b>c</b>") << false;
    QTest::newRow("entity") << U("a &amp; b") << false;
    QTest::newRow("escape") << U("a \\* b") << false;
    QTest::newRow("strike") << U("~~a~~") << false;
    QTest::newRow("table") << U("a | b") << false;
    QTest::newRow("mark inside a word") << U("a**b**c") << false;
    QTest::newRow("marks over two words") << U("**a b**") << false;
    QTest::newRow("unclosed mark") << U("**a") << false;
    QTest::newRow("marks only") << U("****") << false;
    QTest::newRow("double underscores") << U("__a__") << false;
    QTest::newRow("mixed marks") << U("*a_") << false;
    QTest::newRow("nested marks") << U("***a***") << false;
    QTest::newRow("space inside marks") << U("** a**") << false;
    // A no-break space next to the closing mark is turned away just as an ASCII space inside the
    // marks is.
    QTest::newRow("Unicode space inside marks") << U("*a\u00a0*") << false;
    QTest::newRow("syntax inside marks") << U("`a*b`") << false;
  }
  void readsOnlySimpleTexts() {
    QFETCH(QString, text);
    QFETCH(bool, simple);
    QCOMPARE(zell::ReadSimpleText(text).has_value(), simple);
  }

  void buildsWhatTheReaderBuilds_data() {
    // Each text in this table has to read as simple, or CheckBuiltAsRead fails on it before
    // building anything.
    QTest::addColumn<QString>("text");
    QTest::newRow("word") << U("hello");
    QTest::newRow("words") << U("the build is green again, who broke it?");
    QTest::newRow("lines") << U("one\ntwo\nthree");
    QTest::newRow("beyond ASCII") << U("naïve Grüße 東京 привет café ζ 😀");
    QTest::newRow("right to left") << U("שלום עולם\nمرحبا بالعالم");
    QTest::newRow("punctuation") << U("(yes), \"no\"; 'maybe'? 50% of $3 - C# + a = b! {x} ^ @y / ok.");
    QTest::newRow("address as text") << U("look https://img3.unresolved.invalid/p7.png");
    QTest::newRow("digits") << U("2024 was long\n42\n3 things");
    QTest::newRow("several spaces inside") << U("a  b   c");
    QTest::newRow("long word") << QString(300, u'x');
    // 14 characters 40 times and 2 more make 562, far more than a line of 150 pixels holds.
    QTest::newRow("wrapping") << U("lunch at noon ").repeated(40) + U("ok");
    QTest::newRow("bold") << U("a **bold** word");
    QTest::newRow("italic") << U("an *it* and a _soft_ one");
    QTest::newRow("code") << U("run `make` now");
    QTest::newRow("marked words only") << U("**a** `b` _c_ *d*");
    QTest::newRow("marked words at the ends of lines") << U("**a**\n`b` x `c`\n_d_ y\nz *e*");
    QTest::newRow("marked words beyond ASCII") << U("**東京** `привет` _😀_ *«x»*");
    QTest::newRow("marked word next to spaces") << U("x  **a**  y");
  }
  void buildsWhatTheReaderBuilds() {
    QFETCH(QString, text);
    CheckBuiltAsRead(text, true);
  }

  // Lines like the flooding peer's, and texts from a small alphabet rich in
  // syntax: every one that reads as simple is built as the reader builds
  // it.
  void buildsWhatTheReaderBuildsForGeneratedTexts() {
    // A fixed seed gives the same texts in each run, so a failure can be repeated. Adding or
    // removing a call of rng() changes the texts that come after it.
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
      const QString text = FloodLine(rng);
      // Only every twentieth round compares pictures, so at most 20 of the 400 lines are painted.
      if (zell::ReadSimpleText(text)) CheckBuiltAsRead(text, i % 20 == 0);
      if (QTest::currentTestFailed()) return;
    }
    // Twelve characters in texts of 1 to 10 make short strings in which marks, breaks and line
    // openings meet often.
    const QString alphabet = U("ab1.*_`# \n-é");
    for (int i = 0; i < 4000; ++i) {
      QString text;
      for (auto n = 1 + rng() % 10; n > 0; --n) {
        text += alphabet[static_cast<qsizetype>(rng() % static_cast<std::mt19937::result_type>(alphabet.size()))];
      }
      if (zell::ReadSimpleText(text)) CheckBuiltAsRead(text, false);
      if (QTest::currentTestFailed()) return;
    }
  }
};

QTEST_MAIN(SimpleTextTest)
#include "test_simple_text.moc"
