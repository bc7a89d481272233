// What of a message the Markdown reader is given: a table of texts with
// where the leading part it reads ends, under a small budget; and a long
// hostile text, rendered, keeps its first marks as Markdown and shows the
// rest as it stands, in one paragraph of the format plain text has.
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "text/markdown.h"
#include "text/markdown_budget.h"
#include "support/utf8.h"

namespace {

using zelltest::U;

// Two marks a paragraph, four in all, five blocks.
constexpr zell::MarkdownBudget kSmall{.marksPerParagraph = 2, .marks = 4, .blocks = 5};

}  // namespace

class MarkdownBudgetTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cutsWhereTheBudgetEnds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");  // the leading part the reader gets
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("within the budget") << U("*a*\n\n*b*\nc\nd") << U("*a*\n\n*b*\nc\nd");
    QTest::newRow("plain text and other punctuation")
        << U("a.b,c (d) #e -f\n\u00e9\U0001F600") << U("a.b,c (d) #e -f\n\u00e9\U0001F600");
    QTest::newRow("first line over: cut before the mark") << U("x*a*b*c") << U("x*a*b");
    QTest::newRow("later line over: cut at its start") << U("*a\nb*c*d") << U("*a\n");
    QTest::newRow("a blank line starts a new paragraph") << U("*a*\n \n*b*") << U("*a*\n \n*b*");
    QTest::newRow("first line of a later paragraph over") << U("*a*\n\n*b*\n\nc*d") << U("*a*\n\n*b*\n\nc");
    QTest::newRow("more lines than allowed") << U("a\nb\n\nc\nd\ne\nf") << U("a\nb\n\nc\nd\n");
    QTest::newRow("list markers open blocks") << U("- a\n+ b\n1. c\n2) d") << U("- a\n+ b\n");
    QTest::newRow("lists in lists on one line") << U("- + 1. 2) * x") << U("- + 1. 2) ");
    QTest::newRow("a list in a later line") << U("a\n- - - - x") << U("a\n");
    QTest::newRow("not list markers")
        << U("-a +b 1.c 1234567890. x\nb\nc\nd") << U("-a +b 1.c 1234567890. x\nb\nc\nd");
    QTest::newRow("carriage returns end lines") << U("a\rb\r\nc\n\rd\re\rf") << U("a\rb\r\nc\n\rd\r");
    QTest::newRow("leading quote markers count for nothing") << U(">>>> > > *a*") << U(">>>> > > *a*");
    QTest::newRow("other quote markers count") << U("> a > b > c > d") << U("> a > b > c ");
    QTest::newRow("every kind of mark counts")
        << U("\\`") + U("\n\n_~\n\n&<\n\n>[\n\n]!|") << U("\\`\n\n_~\n\n");
  }
  void cutsWhereTheBudgetEnds() {
    QFETCH(QString, text);
    QFETCH(QString, read);
    QCOMPARE(text.first(zell::ReaderPrefixLength(text, kSmall)), read);
  }

  // The default budget, on hostile shapes: what the reader gets stays
  // small whatever the size of the text.
  void readsABoundedPartOfHostileTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("emphasis marks") << U("*a").repeated(100000);
    QTest::newRow("code spans") << U("`a` b ").repeated(30000);
    QTest::newRow("list items") << U("- x\n").repeated(50000);
    QTest::newRow("paragraphs of entities") << U("&amp;&amp;\n\n").repeated(20000);
    QTest::newRow("lists in lists") << U("1. + ").repeated(50000);
  }
  void readsABoundedPartOfHostileTexts() {
    QFETCH(QString, text);
    const qsizetype read = zell::ReaderPrefixLength(text);
    QVERIFY(read < text.size());
    QVERIFY2(read <= 8 * 1024, qPrintable(QString::number(read)));
  }

  void showsTheRestAsItStands() {
    const QString text = U("**a** ").repeated(1000) + U("\n*tail*\r\n\r\u2029end\n");
    zell::UntrustedTextDocument doc;
    zell::SetUntrustedMarkdown(doc, text, zell::HeadingSizes{});
    QVERIFY(zell::ReaderPrefixLength(text) < text.size());

    // The first words are bold; the rest keeps its marks, plain, in one
    // paragraph whose lines are the text's lines.
    QCOMPARE(doc.blockCount(), 2);
    const QTextFragment first = doc.begin().begin().fragment();
    QCOMPARE(first.text(), U("a"));
    QVERIFY(first.charFormat().fontWeight() > QFont::Normal);
    const QTextBlock rest = doc.lastBlock();
    QVERIFY2(rest.text().endsWith(U("**a** \u2028*tail*\u2028\u2028\u2028end")),
             qPrintable(rest.text().right(40)));
    zell::UntrustedTextDocument paragraph;
    zell::ReadUntrustedMarkdown(paragraph, U("x"), zell::HeadingSizes{});
    QCOMPARE(rest.blockFormat(), paragraph.begin().blockFormat());
    QCOMPARE(rest.begin().fragment().charFormat(), paragraph.begin().begin().fragment().charFormat());
  }

  void keepsEveryCharacterPastTheCut() {
    const QString text = U("*a").repeated(20000);
    zell::UntrustedTextDocument starred;
    zell::SetUntrustedMarkdown(starred, text, zell::HeadingSizes{});
    // What the reader kept as emphasis lost its marks; all after it is there.
    QVERIFY(starred.lastBlock().text().endsWith(U("*a").repeated(19000)));
  }

  // Quotes nest cheaply for the reader: a deep one is read whole.
  void readsDeepQuotesWhole() {
    const QString text = QString(100000, u'>') + U(" *x*");
    QCOMPARE(zell::ReaderPrefixLength(text), text.size());
    zell::UntrustedTextDocument quote;
    zell::SetUntrustedMarkdown(quote, text, zell::HeadingSizes{});
    QCOMPARE(quote.toPlainText(), U("x"));
  }
};

QTEST_MAIN(MarkdownBudgetTest)
#include "test_markdown_budget.moc"
