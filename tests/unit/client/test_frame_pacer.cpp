// When the message list's next frame may come: one display frame after the
// last paint, whoever painted; a few display frames while a burst scrolls a
// viewport or more frame after frame and what waits fills the viewport
// again; never later than the longest wait after it was asked for.
#include <QList>
#include <QTest>
#include <chrono>

#include "timeline/frame_pacer.h"

namespace {

using zell::FramePacer;
using Ms = std::chrono::milliseconds;

constexpr Ms kFrame{17};
constexpr int kViewport = 300;

}  // namespace

class FramePacerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void wait_data() {
    QTest::addColumn<QList<int>>("scrolled");  // pixels, one a frame that ran
    QTest::addColumn<int>("paintedAt");        // ms; -1: never painted
    QTest::addColumn<int>("askedAt");
    QTest::addColumn<int>("now");
    QTest::addColumn<int>("waiting");  // pixels of rows waiting to be shown
    QTest::addColumn<int>("wait");     // ms
    const QList<int> burst{400, 300, 900};
    QTest::newRow("never painted: at once") << QList<int>{} << -1 << 100 << 100 << 5000 << 0;
    QTest::newRow("a display frame after the last paint") << QList<int>{} << 100 << 105 << 105 << 50 << 12;
    QTest::newRow("long after the last paint: at once") << QList<int>{} << 100 << 200 << 200 << 50 << 0;
    QTest::newRow("a paint after the ask moves the frame on")
        << QList<int>{} << 110 << 100 << 117 << 50 << 10;
    QTest::newRow("burst: the display frames of a burst apart") << burst << 100 << 101 << 117 << 300 << 85;
    QTest::newRow("burst, but what waits does not fill the viewport")
        << burst << 100 << 101 << 110 << 299 << 7;
    QTest::newRow("two full frames are no burst yet")
        << QList<int>{300, 300} << 100 << 101 << 110 << 900 << 7;
    QTest::newRow("a frame that scrolled less ends the burst")
        << QList<int>{300, 300, 300, 299} << 100 << 101 << 110 << 900 << 7;
    QTest::newRow("paints that keep coming hold a frame back no longer than the longest wait")
        << QList<int>{} << 200 << 100 << 200 << 50 << 2;
    QTest::newRow("the longest wait is over: at once") << QList<int>{} << 210 << 100 << 211 << 50 << 0;
  }
  void wait() {
    QFETCH(QList<int>, scrolled);
    QFETCH(int, paintedAt);
    QFETCH(int, askedAt);
    QFETCH(int, now);
    QFETCH(int, waiting);
    QFETCH(int, wait);
    FramePacer pacer;
    for (int pixels : scrolled) pacer.FrameRan(pixels, kViewport);
    if (paintedAt >= 0) pacer.Painted(Ms(paintedAt));
    // In microseconds, which the pacer counts in.
    QCOMPARE(pacer.Wait(Ms(now), Ms(askedAt), kFrame, waiting, kViewport).count(),
             FramePacer::Time(Ms(wait)).count());
  }
};

QTEST_GUILESS_MAIN(FramePacerTest)
#include "test_frame_pacer.moc"
