// Texts of others inside our own words: directional controls dropped, and
// an isolate around a text that holds right-to-left letters.
#include <QtTest>

#include "base/isolate.h"

class IsolateTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void texts_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    QTest::newRow("plain") << QStringLiteral("connection refused") << QStringLiteral("connection refused");
    QTest::newRow("empty") << QString() << QString();
    // The override that draws "gnp.exe" as "exe.png" is gone.
    QTest::newRow("override") << QStringLiteral("file \u202egnp.exe") << QStringLiteral("file gnp.exe");
    QTest::newRow("embeddings and pops")
        << QStringLiteral("\u202aa\u202bb\u202cc\u202dd") << QStringLiteral("abcd");
    // A stray pop could otherwise close an isolate of ours early.
    QTest::newRow("isolates and marks")
        << QStringLiteral("\u2066a\u2069\u2067b\u200e\u200f\u061cc") << QStringLiteral("abc");
    QTest::newRow("hebrew") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd")
                            << fsi + QStringLiteral("\u05e9\u05dc\u05d5\u05dd") + pdi;
    QTest::newRow("arabic after an override")
        << QStringLiteral("\u202e\u0645\u0631\u062d\u0628\u0627 x")
        << fsi + QStringLiteral("\u0645\u0631\u062d\u0628\u0627 x") + pdi;
    // Outside the basic plane: read as code points, not halves.
    QTest::newRow("emoji") << QStringLiteral("ok \U0001F600") << QStringLiteral("ok \U0001F600");
    QTest::newRow("right-to-left outside the basic plane")
        << QStringLiteral("\U00010800") << fsi + QStringLiteral("\U00010800") + pdi;
  }
  void texts() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(zell::IsolatedText(in), out);
    QCOMPARE(zell::IsolatedText(in.toStdString()), out);
  }
};

QTEST_GUILESS_MAIN(IsolateTest)
#include "test_isolate.moc"
