// What the message list paints when one thing changes: a row appended to a
// followed list moves what is painted and paints only itself, a picture
// arriving for a row repaints that row only, the scroll bar repaints only
// when its handle moved, and what is on the screen afterwards is what a
// full repaint would show.
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "app/presentation.h"
#include "app/ui_queue.h"
#include "support/records.h"
#include "support/themed_window.h"
#include "timeline/image_fetcher.h"
#include "timeline/message_list.h"

namespace {

// The region the viewport's paint events covered since the last Take.
class PaintedRegion final : public QObject {
 public:
  explicit PaintedRegion(QWidget& viewport) { viewport.installEventFilter(this); }
  QRegion Take() { return std::exchange(painted_, QRegion()); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_ += static_cast<QPaintEvent*>(event)->region();
    return false;
  }

 private:
  QRegion painted_;
};

zell::Message Row(int i) {
  std::string text = "row " + std::to_string(i);
  for (int w = 0; w < (i * 7) % 30; ++w) text += " word";
  return zelltest::MakeMessage("alice", text);
}

}  // namespace

class ListPaintsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<zelltest::ThemedWindow> state_;
  std::shared_ptr<zell::MucTab> tab_;
  zell::MessageListView* view_ = nullptr;

  // Lets the list take in what changed and paint it.
  bool Settled() {
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([&] { return !view_->FrameDue(); }, 1000)) return false;
    QTest::qWait(2 * view_->FrameIntervalMs());
    return true;
  }
  QRect RowInView(int row) const {
    return view_->visualRect(view_->model()->index(row, 0)) & view_->viewport()->rect();
  }
  // The viewport (or `widget`) as the window's backing store holds it,
  // against the same painted afresh: stale pixels anywhere show as a
  // difference.
  bool ShowsWhatItWouldPaint(QWidget* widget = nullptr) const {
    if (widget == nullptr) widget = view_->viewport();
    const QPoint at = widget->mapTo(widget->window(), QPoint());
    const QImage shown =
        widget->window()
            ->screen()
            ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QImage fresh = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return !shown.isNull() && shown == fresh;
  }

 private Q_SLOTS:
  void init() {
    state_ = std::make_unique<zelltest::ThemedWindow>(zelltest::WindowLayout{.size = {500, 400}});
    tab_ = state_->AddRoom("paints@muc.example");
    view_ = qobject_cast<zell::MessageListView*>(tab_->Scroller.data());
    QVERIFY(state_->Exposed());
    for (int i = 0; i < 40; ++i) tab_->Messages.push_back(Row(i));
    zell::RefreshMessageList(*tab_);
    zell::ScrollMessageListToBottom(*tab_);
    QVERIFY(Settled());
  }
  void cleanup() {
    tab_.reset();
    state_.reset();
  }

  void appendedRowPaintsOnlyItself() {
    PaintedRegion painted(*view_->viewport());
    for (int i = 40; i < 46; ++i) {
      zell::RunOnUiThread([this, i] { zell::PresentQueuedMessage(*state_, tab_, Row(i)); });
      QVERIFY(Settled());
      const QRect row = RowInView(i);
      const QRegion region = painted.Take();
      QVERIFY2(!row.isEmpty(), "the new row shows");
      QVERIFY2(QRegion(row).subtracted(region).isEmpty(), "the new row is painted");
      QVERIFY2(region.subtracted(row).isEmpty(), "nothing but the new row is painted");
      QVERIFY(ShowsWhatItWouldPaint());
      painted.Take();  // the fresh picture's own paint
    }
  }

  void scrollBarRepaintsWhenItsHandleMoves_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("handleMoves");
    // A short list's handle shrinks with every row; a long one's stays at
    // its least length, at the end it follows.
    QTest::newRow("short list") << 40 << true;
    QTest::newRow("long list") << 3000 << false;
  }
  void scrollBarRepaintsWhenItsHandleMoves() {
    QFETCH(int, rows);
    QFETCH(bool, handleMoves);
    for (int i = 40; i < rows; ++i) tab_->Messages.push_back(Row(i));
    zell::RefreshMessageList(*tab_);
    zell::ScrollMessageListToBottom(*tab_);
    QVERIFY(Settled());
    QScrollBar* bar = view_->verticalScrollBar();
    QVERIFY(bar->isVisible());
    PaintedRegion painted(*bar);
    for (int i = rows; i < rows + 4; ++i) {
      zell::RunOnUiThread([this, i] { zell::PresentQueuedMessage(*state_, tab_, Row(i)); });
      QVERIFY(Settled());
      QCOMPARE(bar->value(), bar->maximum());
      QCOMPARE(!painted.Take().isEmpty(), handleMoves);
      QVERIFY(ShowsWhatItWouldPaint(bar));
      painted.Take();  // the fresh picture's own paint
    }
    // The user's scrolling moves the handle either way.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QVERIFY(Settled());
    QVERIFY(!painted.Take().isEmpty());
    QVERIFY(ShowsWhatItWouldPaint(bar));
  }

  void pictureRepaintsItsRowOnly_data() {
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<bool>("followed");
    QTest::newRow("last row, followed") << true << true;
    QTest::newRow("a row in the middle, followed") << false << true;
    QTest::newRow("a row in the middle, scrolled by the user") << false << false;
  }
  void pictureRepaintsItsRowOnly() {
    QFETCH(bool, atEnd);
    QFETCH(bool, followed);
    zell::Message m = Row(40);
    m.ImageLink = "https://pics.example/40.png";
    tab_->Messages.push_back(std::move(m));
    const int row = 40;
    if (!atEnd) {
      for (int i = 41; i < 44; ++i) tab_->Messages.push_back(Row(i));
    }
    zell::RefreshMessageList(*tab_);
    zell::ScrollMessageListToBottom(*tab_);
    QVERIFY(Settled());
    if (!followed) {
      view_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
      QVERIFY(Settled());
    }
    QVERIFY(!RowInView(row).isEmpty());
    const int before = RowInView(row).height();
    PaintedRegion painted(*view_->viewport());
    QImage picture(200, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(view_->Fetcher().PictureArrived(row, tab_->Messages[row].ImageLink, picture, picture.size()));
    QVERIFY(Settled());
    const QRegion region = painted.Take();
    const QRect shown = RowInView(row);
    QVERIFY2(QRegion(shown).subtracted(region).isEmpty(), "the row is painted with its picture");
    // The rows around it only move. Following the end, the rows under it
    // are pushed down and the list then scrolls up: the strip that brings
    // back into view is painted too.
    const QRect rest = region.subtracted(shown).boundingRect();
    const int strip = atEnd || !followed ? 0 : shown.height() - before;
    QVERIFY2(rest.height() <= strip, ("painted beside the row: " + std::to_string(rest.height()) + " lines, " +
                                      std::to_string(strip) + " expected")
                                         .c_str());
    QVERIFY(ShowsWhatItWouldPaint());
  }
};

QTEST_MAIN(ListPaintsTest)
#include "test_list_paints.moc"
