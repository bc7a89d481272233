#include "timeline/frame_schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace zell {
namespace {

FramePacer::Time SteadyNow() {
  return std::chrono::duration_cast<FramePacer::Time>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

FrameSchedule::FrameSchedule(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), clock_(SteadyNow) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &FrameSchedule::Frame);
}

FramePacer::Time FrameSchedule::Wait() const {
  return pacer_.Wait(clock_(), asked_, std::chrono::milliseconds(hooks_.intervalMs()), hooks_.waiting(),
                     hooks_.page());
}

void FrameSchedule::Start(FramePacer::Time wait) {
  // Whole milliseconds, rounded up: a timer a fraction early would find the
  // frame not due yet.
  timer_.start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
}

void FrameSchedule::Request() {
  if (timer_.isActive()) return;
  asked_ = clock_();
  Start(Wait());
}

bool FrameSchedule::RunIfDueNow() {
  if (!timer_.isActive() || Wait() > FramePacer::Time{0}) return false;
  timer_.stop();
  Frame();
  return true;
}

void FrameSchedule::Scrolled(int dy, const QRect& area) {
  const QRegion inside = dirty_ & area;
  dirty_ -= area;
  dirty_ += inside.translated(0, dy) & area;
  const int uncovered = std::min(std::abs(dy), area.height());
  dirty_ += dy < 0 ? QRect(area.left(), area.bottom() + 1 - uncovered, area.width(), uncovered)
                   : QRect(area.left(), area.top(), area.width(), uncovered);
}

void FrameSchedule::Frame() {
  if (const FramePacer::Time wait = Wait(); wait > FramePacer::Time{0}) {
    Start(wait);
    return;
  }
  running_ = true;
  const std::int64_t scrolled = hooks_.run();
  running_ = false;
  pacer_.FrameRan(scrolled, hooks_.page());
  // Painted now, over what changed, rather than after whatever else the
  // event loop holds, so paints stay a frame apart; the window paints what
  // else waits to be painted in the same pass.
  const QRegion dirty = std::exchange(dirty_, QRegion());
  if (!dirty.isEmpty()) hooks_.repaint(dirty);
}

}  // namespace zell
