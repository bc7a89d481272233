// The parts the message list and its delegate are built from, each alone:
// the recent-rows map, the scaled pictures' bounds, the shown time, the
// rows' spare documents, the estimate of a text's height, following the
// end, the frame schedule, and where scrolling to a row leads.
#include <QDateTime>
#include <QImage>
#include <QListView>
#include <QTest>
#include <chrono>
#include <string>
#include <vector>

#include "conversation/records.h"
#include "timeline/end_follower.h"
#include "timeline/frame_schedule.h"
#include "timeline/list_navigation.h"
#include "timeline/recent_rows.h"
#include "timeline/row_documents.h"
#include "timeline/row_style.h"
#include "timeline/scaled_pictures.h"
#include "timeline/shown_time.h"

class TimelinePartsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Used entries move to the front; trimming evicts from the back and says
  // so; a clear says nothing.
  void recentRowsKeepTheMostRecentlyUsed() {
    zell::RecentRows<std::string> rows;
    std::vector<std::string> evicted;
    rows.OnEvict([&](std::string& value) { evicted.push_back(value); });
    rows.Put(1, "one");
    rows.Put(2, "two");
    rows.Put(3, "three");
    QVERIFY(rows.Find(1) != nullptr);  // order now 1, 3, 2
    rows.Put(3, "THREE");              // replaced: order 3, 1, 2
    rows.Trim([](std::size_t n) { return n > 1; });
    QCOMPARE(evicted, (std::vector<std::string>{"two", "one"}));
    QCOMPARE(*rows.Find(3), std::string("THREE"));
    QVERIFY(rows.Find(1) == nullptr);
    rows.Erase(3);
    QCOMPARE(rows.Size(), std::size_t{0});
    rows.Put(4, "four");
    rows.Clear();
    QCOMPARE(evicted.size(), std::size_t{2});
  }

  // Copies are kept by size; beyond the rows or the bytes allowed the least
  // recently used go, and the bytes follow what is kept.
  void scaledPicturesStayWithinTheirBounds() {
    QImage held(100, 100, QImage::Format_ARGB32);
    held.fill(Qt::red);
    const QSize shown(50, 50);
    const qint64 one = QImage(shown, QImage::Format_ARGB32).sizeInBytes();
    zell::ScaledPictures pictures(2 * one);
    QCOMPARE(pictures.Put(0, held, shown, 10).size(), shown);
    QVERIFY(pictures.Find(0, shown) != nullptr);
    QVERIFY(pictures.Find(0, QSize(40, 40)) == nullptr);
    pictures.Put(1, held, shown, 10);
    pictures.Put(2, held, shown, 10);  // over the bytes: row 0 goes
    QCOMPARE(pictures.Bytes(), 2 * one);
    QVERIFY(pictures.Find(0, shown) == nullptr);
    pictures.Put(3, held, shown, 1);  // over the rows: all but row 3 go
    QCOMPARE(pictures.Bytes(), one);
    pictures.Drop(3);
    QCOMPARE(pictures.Bytes(), 0);
    // A copy bigger than the whole bound is still the one handed back, and
    // stays until the next one comes.
    const QSize big(80, 80);  // more bytes than two copies at `shown`
    const QImage& kept = pictures.Put(4, held, big, 10);
    QCOMPARE(kept.size(), big);
    QVERIFY(pictures.Find(4, big) == &kept);
    pictures.Put(5, held, shown, 10);
    QVERIFY(pictures.Find(4, big) == nullptr);
    QCOMPARE(pictures.Bytes(), one);
  }

  // The same second reads the same text; a record without a time shows none.
  void shownTimeFollowsTheRecord() {
    zell::ShownTime shown;
    zell::Message record;
    QVERIFY(shown.Text(record).isEmpty());
    record.Sent = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const QString first = shown.Text(record);
    QVERIFY(!first.isEmpty());
    record.Sent = record.Sent.addMSecs(400);
    QCOMPARE(shown.Text(record), first);
    record.Sent = record.Sent.addSecs(3600);
    QVERIFY(shown.Text(record) != first);
  }

  // At most a few documents wait for the next rows; one taken again shows
  // only what it is filled with next, and a long old text is not kept.
  void rowDocumentsKeepAFewSpares() {
    zell::RowDocuments documents;
    std::vector<std::unique_ptr<zell::UntrustedTextDocument>> taken;
    for (std::size_t i = 0; i < zell::RowDocuments::kSpareDocuments + 2; ++i) {
      taken.push_back(documents.Take());
      zell::RowDocuments::Fill(*taken.back(), "some *text*", QFont(), {}, Qt::gray);
      QVERIFY(!taken.back()->isEmpty());
    }
    for (auto& doc : taken) documents.Give(std::move(doc));
    QCOMPARE(documents.Spares(), zell::RowDocuments::kSpareDocuments);
    std::unique_ptr<zell::UntrustedTextDocument> again = documents.Take();
    zell::RowDocuments::Fill(*again, "other", QFont(), {}, Qt::gray);
    QCOMPARE(again->toPlainText(), QStringLiteral("other"));
    zell::RowDocuments::Fill(*again, std::string(zell::RowDocuments::kKeptCharacters + 1, 'x'), QFont(), {}, Qt::gray);
    documents.Give(std::move(again));
    QVERIFY(documents.Take()->isEmpty());
  }

  // A line at least for every source line, more for one that is wider than
  // the width.
  void estimatedTextHeightCountsLines() {
    QListView view;
    zell::RowStyle style;
    QVERIFY(style.Read(view).metrics);
    QVERIFY(!style.Read(view).source);  // nothing changed since
    const int line = style.Get().lineSpacing;
    const int perLine = 40 * style.Get().averageCharWidth;
    QCOMPARE(style.EstimateTextHeight("", perLine), line);
    QCOMPARE(style.EstimateTextHeight("a\nb\n", perLine), 3 * line);
    QCOMPARE(style.EstimateTextHeight(std::string(81, 'x'), perLine), 3 * line);
  }

  // Keeping the end measures, lays out and scrolls until nothing moves; a
  // scroll that ends in Keep again asks for one more round; nothing while
  // not following or hidden.
  void endFollowerKeepsGoingUntilNothingMoves() {
    int measures = 0;
    int layouts = 0;
    int scrolls = 0;
    bool visible = true;
    int changedMeasures = 2;
    zell::EndFollower* self = nullptr;
    zell::EndFollower end({.visible = [&] { return visible; },
                           .measureEnd = [&] { return ++measures <= changedMeasures; },
                           .layOut = [&] { ++layouts; },
                           .toEnd =
                               [&] {
                                 ++scrolls;
                                 if (scrolls == 3) self->Keep();  // a pending layout ends here
                               }});
    self = &end;
    end.Keep();
    QCOMPARE(scrolls, 0);
    end.Follow();
    end.Keep();
    // Two rounds that measured something, one asked for from within, one
    // that found nothing.
    QCOMPARE(layouts, 2);
    QCOMPARE(scrolls, 4);
    QVERIFY(!end.Keeping());
    visible = false;
    end.Keep();
    QCOMPARE(scrolls, 4);
    visible = true;
    end.Stop();
    end.Keep();
    QCOMPARE(scrolls, 4);
  }

  // A frame asked for runs once however often it is asked for, repaints
  // what it marked, and waits a display frame after a paint, also when
  // asked to run at once.
  void frameScheduleRunsOneFrameForManyRequests() {
    using namespace std::chrono_literals;
    zell::FramePacer::Time now{1'000'000};
    int runs = 0;
    bool runningInside = false;
    std::vector<QRegion> repaints;
    zell::FrameSchedule* self = nullptr;
    zell::FrameSchedule frames({.intervalMs = [] { return 17; },
                                .waiting = [] { return std::int64_t{0}; },
                                .page = [] { return 300; },
                                .run =
                                    [&] {
                                      ++runs;
                                      runningInside = self->Running();
                                      self->Dirty(QRect(0, 0, 10, 10));
                                      return std::int64_t{0};
                                    },
                                .repaint = [&](const QRegion& dirty) { repaints.push_back(dirty); }});
    self = &frames;
    frames.SetClock([&] { return now; });
    frames.Request();
    frames.Request();
    QVERIFY(frames.Due());
    QVERIFY(QTest::qWaitFor([&] { return !frames.Due(); }, 1000));
    QCOMPARE(runs, 1);
    QVERIFY(runningInside);
    QCOMPARE(repaints, (std::vector<QRegion>{QRegion(0, 0, 10, 10)}));
    QVERIFY(!frames.Running());
    frames.Painted();
    frames.Request();
    QTest::qWait(5);
    QCOMPARE(runs, 1);  // a display frame after the paint, by the clock
    now += 17ms;
    QVERIFY(QTest::qWaitFor([&] { return runs == 2; }, 1000));
    // Run at once when nothing holds it back, and left to its time when a
    // paint was less than a display frame ago.
    frames.Painted();
    now += 17ms;
    frames.Request();
    QVERIFY(frames.RunIfDueNow());
    QCOMPARE(runs, 3);
    QVERIFY(!frames.Due());
    frames.Painted();
    frames.Request();
    QVERIFY(!frames.RunIfDueNow());
    QCOMPARE(runs, 3);
    QVERIFY(frames.Due());
  }

  void scrollTargets_data() {
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("rectTop");
    QTest::addColumn<int>("rectHeight");
    QTest::addColumn<int>("target");  // -1: the value stays
    // A viewport 100 high scrolled to 1000.
    QTest::newRow("at top") << int(QAbstractItemView::PositionAtTop) << 40 << 20 << 1040;
    QTest::newRow("at bottom") << int(QAbstractItemView::PositionAtBottom) << 40 << 20 << 960;
    QTest::newRow("at centre") << int(QAbstractItemView::PositionAtCenter) << 40 << 20 << 1000;
    QTest::newRow("visible already") << int(QAbstractItemView::EnsureVisible) << 40 << 20 << -1;
    QTest::newRow("above: to its top") << int(QAbstractItemView::EnsureVisible) << -30 << 20 << 970;
    QTest::newRow("below: to its bottom") << int(QAbstractItemView::EnsureVisible) << 90 << 20 << 1010;
    QTest::newRow("taller than the viewport: its top") << int(QAbstractItemView::EnsureVisible) << 10 << 150
                                                       << 1010;
  }
  void scrollTargets() {
    QFETCH(int, hint);
    QFETCH(int, rectTop);
    QFETCH(int, rectHeight);
    QFETCH(int, target);
    const auto got = zell::ScrollTarget(static_cast<QAbstractItemView::ScrollHint>(hint), 1000,
                                        QRect(0, rectTop, 50, rectHeight), 100);
    QCOMPARE(got.value_or(-1), target);
  }
};

QTEST_MAIN(TimelinePartsTest)
#include "test_timeline_parts.moc"
