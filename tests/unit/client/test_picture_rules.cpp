// The rules of inline pictures without a network: which downloads start
// (in flight, per host, hosts that do not resolve), which redirects are
// followed, which pictures the budget gives back, and decoding at the shown
// width.
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <chrono>
#include <memory>
#include <vector>

#include "conversation/records.h"
#include "pictures/download_queue.h"
#include "pictures/picture_budget.h"
#include "pictures/picture_decode.h"
#include "pictures/redirect_rule.h"
#include "support/utf8.h"

namespace {

using zelltest::U;

using Ids = std::vector<std::uint64_t>;
using namespace std::chrono_literals;

// An 8-bit grey PNG of `width` x `height`, written row by row through
// QImage at a width small enough to stay cheap.
QByteArray GreyPng(int width, int height) {
  QImage image(width, height, QImage::Format_Grayscale8);
  image.fill(128);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

class PictureRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void queueBoundsDownloadsInFlightAndPerHost() {
    zell::DownloadQueue queue({.maxInFlight = 3, .maxPerHost = 2, .unresolvedPause = 60s});
    const auto t0 = zell::DownloadQueue::Clock::now();
    for (std::uint64_t id = 1; id <= 4; ++id) QVERIFY(queue.Add(id, "slow.example", t0));
    QVERIFY(queue.Add(5, "other.example", t0));
    QVERIFY(queue.Add(6, "third.example", t0));
    // A host not known to resolve gets one download: one name lookup.
    QCOMPARE(queue.TakeStartable(t0), (Ids{1, 5, 6}));
    QCOMPARE(queue.TakeStartable(t0), Ids{});
    queue.Reached(1);
    QVERIFY(queue.End(6, false, t0).empty());
    // Now it resolves: its share is two, and the bound in flight holds.
    QCOMPARE(queue.TakeStartable(t0), Ids{2});
    QCOMPARE(queue.InFlight(), 3);
    QVERIFY(queue.End(5, false, t0).empty());
    QCOMPARE(queue.TakeStartable(t0), Ids{});  // slow.example has its two
    QVERIFY(queue.End(1, false, t0).empty());
    QCOMPARE(queue.TakeStartable(t0), Ids{3});
  }

  void hostThatDoesNotResolveIsPaused() {
    zell::DownloadQueue queue({.maxInFlight = 6, .maxPerHost = 2, .unresolvedPause = 60s});
    const auto t0 = zell::DownloadQueue::Clock::now();
    for (std::uint64_t id = 1; id <= 50; ++id) QVERIFY(queue.Add(id, "dead.example", t0));
    QVERIFY(queue.Add(99, "live.example", t0));
    QCOMPARE(queue.TakeStartable(t0), (Ids{1, 99}));
    // The one lookup fails: every other link to that host fails with it.
    const Ids dropped = queue.End(1, true, t0);
    QCOMPARE(dropped.size(), std::size_t{49});
    QCOMPARE(queue.Queued(), std::size_t{0});
    // Within the pause a new link fails at once; after it, one lookup again.
    QVERIFY(!queue.Add(100, "dead.example", t0 + 59s));
    QVERIFY(queue.Add(101, "dead.example", t0 + 61s));
    QVERIFY(queue.Add(102, "dead.example", t0 + 61s));
    QCOMPARE(queue.TakeStartable(t0 + 61s), Ids{101});
  }

  void redirectTargets_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("target");  // empty: refused
    QTest::newRow("relative path") << U("https://a.example/x/p.png") << U("q.png") << U("https://a.example/x/q.png");
    QTest::newRow("other host") << U("http://a.example/p.png") << U("https://b.example/p.png")
                                << U("https://b.example/p.png");
    QTest::newRow("https to https") << U("https://a.example/p.png") << U("https://b.example/p.png")
                                    << U("https://b.example/p.png");
    QTest::newRow("https to http refused") << U("https://a.example/p.png") << U("http://a.example/p.png") << QString();
    QTest::newRow("scheme-relative keeps https") << U("https://a.example/p.png") << U("//b.example/p.png")
                                                 << U("https://b.example/p.png");
    QTest::newRow("file refused") << U("http://a.example/p.png") << U("file:///etc/passwd") << QString();
    QTest::newRow("javascript refused") << U("http://a.example/p.png") << U("javascript:alert(1)") << QString();
    QTest::newRow("data refused") << U("http://a.example/p.png") << U("data:image/png;base64,AAAA") << QString();
    QTest::newRow("ftp refused") << U("http://a.example/p.png") << U("ftp://a.example/p.png") << QString();
    QTest::newRow("empty refused") << U("http://a.example/p.png") << QString() << QString();
    QTest::newRow("no host refused") << U("http://a.example/p.png") << U("http:///p.png") << QString();
  }
  void redirectTargets() {
    QFETCH(QString, from);
    QFETCH(QString, location);
    QFETCH(QString, target);
    const auto got = zell::RedirectTarget(QUrl(from), location);
    QCOMPARE(got.has_value(), !target.isEmpty());
    if (got) QCOMPARE(got->toString(), target);
  }

  void budgetGivesBackLeastRecentlyShownOffScreen() {
    const zell::PictureBudget::HolderId tab = 7;
    zell::PictureBudget budget;
    budget.SetLimit(300);
    for (std::size_t msg = 0; msg < 3; ++msg) budget.Held(tab, msg, 100);
    budget.Shown(tab, 0);  // order now 0, 2, 1
    const auto nothingOnScreen = [](const zell::PictureBudget::Holder&) { return false; };
    QVERIFY(budget.TakeOverflow(nothingOnScreen).empty());
    budget.Held(tab, 3, 100);
    budget.Held(tab, 4, 100);
    // Two over: 1 is the least recently shown; 2 is on screen, so 0 goes.
    const auto onScreen = [](const zell::PictureBudget::Holder& held) { return held.msg == 2; };
    const auto given = budget.TakeOverflow(onScreen);
    QCOMPARE(given.size(), std::size_t{2});
    QCOMPARE(given[0].msg, std::size_t{1});
    QCOMPARE(given[1].msg, std::size_t{0});
    QCOMPARE(budget.Bytes(), 300);
    // Replacing a record's picture counts it once.
    budget.Held(tab, 4, 50);
    QCOMPARE(budget.Bytes(), 250);
    budget.Released(tab, 4);
    QCOMPARE(budget.Bytes(), 200);
  }

  // A large picture is decoded at the width it is shown; the reader scales
  // while decoding, so the whole picture is never unpacked.
  void decodedAtTheShownWidth_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("wide png") << GreyPng(4000, 2000) << 400 << QSize(400, 200);
    QTest::newRow("narrow enough") << GreyPng(300, 20) << 400 << QSize(300, 20);
    QTest::newRow("tall png") << GreyPng(1000, 8000) << 250 << QSize(250, 2000);
  }
  void decodedAtTheShownWidth() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxWidth);
    QFETCH(QSize, decoded);
    QCOMPARE(zell::DecodePicture(bytes, maxWidth).size(), decoded);
  }

  void signatures_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("may");
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << true;
    QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0", 4) << true;
    QTest::newRow("gif") << QByteArray("GIF89a") << true;
    QTest::newRow("first byte only") << QByteArray("\x89", 1) << true;
    QTest::newRow("html") << QByteArray("<html>") << false;
    QTest::newRow("svg") << QByteArray("<svg ") << false;
    QTest::newRow("bmp") << QByteArray("BM") << false;
  }
  void signatures() {
    QFETCH(QByteArray, head);
    QFETCH(bool, may);
    QCOMPARE(zell::MayStartPicture(head), may);
  }
};

QTEST_GUILESS_MAIN(PictureRulesTest)
#include "test_picture_rules.moc"
