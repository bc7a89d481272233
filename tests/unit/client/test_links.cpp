// Which links of a received text become links, which one is its picture,
// and which links may be opened at all.
#include <QTest>
#include <QUrl>

#include "text/link_pass.h"
#include "base/link_policy.h"
#include "support/utf8.h"

namespace {

using zelltest::U;

}  // namespace

// Checks how bare links in a text are rewritten and which URLs may be opened. Qt Test runs each
// test slot once per row of the slot with the same name plus `_data`, so the column names and
// types must match the QFETCH lines. In linkPass a text goes through RunLinkPass, and the
// rewritten content is then undone and compared with the input. linkPolicy is separate and only
// asks MayOpen about a parsed QUrl.
class LinksTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void linkPass_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("image");
    QTest::newRow("two links")
        << "a https://x.org/1 b https://y.org/2"
        << "a [https://x.org/1](https://x.org/1) b [https://y.org/2](https://y.org/2)" << "";
    // Picture links stay bare in the content, and the result has one imageLink, so b.gif takes the
    // place of a.png there while both stay in the text.
    QTest::newRow("two images, last wins")
        << "https://x.org/a.png https://x.org/b.gif" << "https://x.org/a.png https://x.org/b.gif"
        << "https://x.org/b.gif";
    // The suffix is matched with regard to case: A.PNG becomes an ordinary link and gives no
    // picture.
    QTest::newRow("capital suffix")
        << "https://x.org/A.PNG" << "[https://x.org/A.PNG](https://x.org/A.PNG)" << "";
    // A link runs up to the next space, so the comma belongs to it; "a.png," no longer ends in a
    // picture suffix and is wrapped, comma included.
    QTest::newRow("comma after suffix") << "https://x.org/a.png, ok"
                                        << "[https://x.org/a.png,](https://x.org/a.png,) ok" << "";
    QTest::newRow("jpeg") << "https://x.org/a.jpeg" << "https://x.org/a.jpeg" << "https://x.org/a.jpeg";
    QTest::newRow("http beside https")
        << "http://x.org/p https://y.org" << "[http://x.org/p](http://x.org/p) [https://y.org](https://y.org)"
        << "";
    QTest::newRow("double spaces") << "a  https://x.org  b" << "a  [https://x.org](https://x.org)  b" << "";
    QTest::newRow("no host") << "https:// plain" << "https:// plain" << "";
    QTest::newRow("line break does not split") << "https://x.org\nnext" << "https://x.org\nnext" << "";
  }
  void linkPass() {
    QFETCH(QString, in);
    QFETCH(QString, content);
    QFETCH(QString, image);
    auto result = zell::RunLinkPass(in.toStdString());
    QCOMPARE(QString::fromStdString(result.content), content);
    QCOMPARE(QString::fromStdString(result.imageLink), image);
    // Undone, the pass gives the text back.
    QCOMPARE(QString::fromStdString(zell::UndoLinkPass(result.content)), in);
  }
  // A text that held the pass's own form of a link cannot be told from one
  // the pass made: undoing gives another text, so a row keeps its text.
  void undoingIsCheckedAgainstTheText() {
    // Four cases in one text: a link already in the pass's form, a bare link, a bracket pair whose
    // target is no link, and an unfinished form at the very end. Undoing shortens the first two
    // and must leave the others as they are.
    const std::string in = "see [https://x.org](https://x.org) and https://y.org [a](a) [](";
    const std::string content = zell::RunLinkPass(in).content;
    QCOMPARE(zell::UndoLinkPass(content), std::string("see https://x.org and https://y.org [a](a) []("));
  }

  void linkPolicy_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mayOpen");
    QTest::newRow("http") << U("http://example.org/a") << true;
    QTest::newRow("https") << U("https://example.org/a?b#c") << true;
    QTest::newRow("scheme in capitals") << U("HTTPS://EXAMPLE.ORG/") << true;
    // The third slash starts the path, so the host is empty and the https scheme alone is not
    // enough.
    QTest::newRow("no host") << U("https:///path") << false;
    QTest::newRow("file") << U("file:///etc/passwd") << false;
    QTest::newRow("javascript") << U("javascript:alert(1)") << false;
    QTest::newRow("data") << U("data:text/html,<script>alert(1)</script>") << false;
    QTest::newRow("mailto") << U("mailto:a@example.org") << false;
    QTest::newRow("relative") << U("/etc/passwd") << false;
    QTest::newRow("ftp") << U("ftp://example.org/") << false;
  }
  void linkPolicy() {
    QFETCH(QString, url);
    QFETCH(bool, mayOpen);
    QCOMPARE(zell::LinkPolicy::MayOpen(QUrl(url)), mayOpen);
  }
};

QTEST_GUILESS_MAIN(LinksTest)
#include "test_links.moc"
