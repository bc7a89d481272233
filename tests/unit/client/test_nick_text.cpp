// A stranger's nick as one bounded line of a list: controls marked,
// separators as spaces, direction controls dropped, right-to-left text
// isolated, combining stacks and length cut.
#include <QtTest>
#include <string>

#include "text/nick_text.h"

class NickTextTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void nicksDrawAsOneBoundedLine() {
    const std::string e = "e\xcc\x81";  // e and a combining acute accent
    std::string stack = "Z";
    for (int i = 0; i < 500; ++i) stack += "\xcc\x81";
    struct Case {
      std::string nick;
      QString shown;
    };
    const Case cases[] = {
        {"alice", QStringLiteral("alice")},
        {"a\nb\rc\td\x01", QStringLiteral("a\ufffdb\ufffdc\ufffdd\ufffd")},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", QStringLiteral("a b c")},
        {"\xe2\x80\xae" "gnp.exe", QStringLiteral("gnp.exe")},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", QStringLiteral("\u2068\u05e9\u05dc\u05d5\u05dd\u2069")},
        {e + e, QStringLiteral("e\u0301e\u0301")},
        {stack, QStringLiteral("Z\u0301\u0301\u0301\u0301")},
        {std::string(70, 'x'), QString(64, u'x') + QChar(0x2026)},
        {std::string(64, 'x'), QString(64, u'x')},
    };
    for (const Case& c : cases) QCOMPARE(zell::NickLineText(c.nick), c.shown);
    // A cut never splits a character of two halves.
    std::string faces;
    for (int i = 0; i < 40; ++i) faces += "\xf0\x9f\x98\x80";
    const QString shown = zell::NickLineText(faces);
    QCOMPARE(shown.size(), 65);
    QVERIFY(shown.at(63).isLowSurrogate());
  }
};

QTEST_GUILESS_MAIN(NickTextTest)
#include "test_nick_text.moc"
