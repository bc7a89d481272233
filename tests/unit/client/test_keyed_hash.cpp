// The digest that stands for a received message's keys: SipHash-2-4 as its
// authors publish it, and a digest that depends on the key.
#include <QtTest>
#include <string>

#include "base/keyed_hash.h"

class KeyedHashTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void publishedVectors_data();
  void publishedVectors();
  void keyChangesDigest();
};

void KeyedHashTest::publishedVectors_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<quint64>("digest");
  // Key 00 01 .. 0f, message 00 01 .. (length - 1).
  QTest::newRow("empty") << 0 << quint64(0x726fdb47dd0e0e31ULL);
  QTest::newRow("fifteen bytes") << 15 << quint64(0xa129ca6149be45e5ULL);
}

void KeyedHashTest::publishedVectors() {
  QFETCH(int, length);
  QFETCH(quint64, digest);
  const zell::KeyedHash hash(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  std::string message;
  for (int i = 0; i < length; ++i) message.push_back(static_cast<char>(i));
  QCOMPARE(quint64(hash(message)), digest);
}

void KeyedHashTest::keyChangesDigest() {
  const zell::KeyedHash a(1, 2), b(1, 3);
  QVERIFY(a("stanza-id") != b("stanza-id"));
  QVERIFY(a("stanza-id") != a("stanza-ie"));
  QCOMPARE(a("stanza-id"), a("stanza-id"));
}

QTEST_GUILESS_MAIN(KeyedHashTest)
#include "test_keyed_hash.moc"
