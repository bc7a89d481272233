#pragma once
// The frames of a message list: when the next one runs (frame_pacer.h says
// how long it waits), running it, and what it repaints. A frame lays out
// what changed since the last one, in one go, and repaints what that moved
// at once, so paints stay a frame apart. UI thread only.
#include <QObject>
#include <QRegion>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "timeline/frame_pacer.h"

namespace zell {

class FrameSchedule final : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // One display frame of the list's screen, in milliseconds.
    std::function<int()> intervalMs;
    // The height of the rows that wait to be shown by scrolling to them.
    std::function<std::int64_t()> waiting;
    // The viewport's height.
    std::function<int()> page;
    // Lays out what changed; answers how far that scrolled the list.
    std::function<std::int64_t()> run;
    // Paints `dirty` of the viewport now.
    std::function<void(const QRegion& dirty)> repaint;
  };
  explicit FrameSchedule(Hooks hooks, QObject* parent = nullptr);

  // Asks for a frame: at once when the list last painted a display frame
  // ago, else when that time is up (later in a burst). Until it runs,
  // layouts wait for it.
  void Request();
  // Runs the frame asked for at once when it need not wait; true when it
  // ran. For a caller at the top of the event loop: the frame is painted
  // in the same pass instead of in the loop's next one.
  bool RunIfDueNow();
  // Whether a frame is asked for and waits.
  bool Due() const { return timer_.isActive(); }
  // Whether a frame runs now.
  bool Running() const { return running_; }
  // Marks `area` of the viewport for the frame running now to repaint.
  void Dirty(const QRegion& area) { dirty_ += area; }
  // The pixels of `area` of the viewport moved by `dy` in the frame running
  // now: what it marked there moves with them, and the strip they uncovered
  // is marked.
  void Scrolled(int dy, const QRect& area);
  // The list painted: the next frame counts from now.
  void Painted() { pacer_.Painted(clock_()); }
  // The clock frames are paced by (a steady clock unless a test sets one).
  void SetClock(std::function<FramePacer::Time()> now) { clock_ = std::move(now); }

 private:
  // Runs the frame; waits on when the list painted since the frame was
  // asked for, or a burst spaces frames out.
  void Frame();
  // How long the frame asked for waits from now.
  FramePacer::Time Wait() const;
  void Start(FramePacer::Time wait);

  Hooks hooks_;
  QTimer timer_;
  std::function<FramePacer::Time()> clock_;
  FramePacer pacer_;
  FramePacer::Time asked_{0};
  bool running_ = false;
  QRegion dirty_;  // what the frame running now repaints
};

}  // namespace zell
