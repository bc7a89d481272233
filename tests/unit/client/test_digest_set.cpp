// The set of shown messages' digests: what went in is found, once, however
// the digests crowd the table (equal low bits probe past each other) and
// however far it grew; what did not go in is not found.
#include <QtTest>
#include <cstdint>
#include <vector>

#include "base/digest_set.h"

class DigestSetTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void findsWhatWentInOnce_data();
  void findsWhatWentInOnce();
};

void DigestSetTest::findsWhatWentInOnce_data() {
  QTest::addColumn<quint64>("first");
  QTest::addColumn<quint64>("step");
  QTest::addColumn<int>("count");
  QTest::newRow("spread") << quint64(0x9e3779b97f4a7c15ULL) << quint64(0x9e3779b97f4a7c15ULL) << 5000;
  // All share their low 20 bits: every one lands on the same first slot.
  QTest::newRow("equal low bits") << quint64(1) << quint64(1) << 3000;
  QTest::newRow("with zero") << quint64(0) << quint64(1) << 100;
}

void DigestSetTest::findsWhatWentInOnce() {
  QFETCH(quint64, first);
  QFETCH(quint64, step);
  QFETCH(int, count);
  const bool sameLowBits = QByteArray(QTest::currentDataTag()) == "equal low bits";
  std::vector<std::uint64_t> in;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t v = std::uint64_t{first} + std::uint64_t{step} * static_cast<std::uint64_t>(i);
    in.push_back(sameLowBits ? v << 20 : v);
  }
  zell::DigestSet set;
  for (const std::uint64_t d : in) QVERIFY(!set.contains(d));
  for (const std::uint64_t d : in) QVERIFY(set.insert(d));
  for (const std::uint64_t d : in) QVERIFY2(!set.insert(d), "a digest went in twice");
  QCOMPARE(set.size(), in.size());
  for (const std::uint64_t d : in) QVERIFY(set.contains(d));
  // Neighbours of what went in did not.
  for (const std::uint64_t d : in) {
    const std::uint64_t absent = sameLowBits ? d + 1 : d ^ 0x8000000000000000ULL;
    QVERIFY(!set.contains(absent));
  }
}

QTEST_GUILESS_MAIN(DigestSetTest)
#include "test_digest_set.moc"
