#pragma once
// When the message list may paint its next frame. UI thread only; times are
// of one steady clock.
//
// A frame comes no sooner than one display frame after the list's last
// paint, whatever caused that paint, so two paints do not share a display
// frame. While rows come faster than anyone can read them (each of the last
// few frames scrolled the list by a viewport or more, and what waits now
// fills the viewport again), frames are a few display frames apart: a frame
// lays out and paints one viewport of new rows however far the list
// scrolled, so fewer frames cost less, and the rows that scroll past between
// two of them are never laid out at all. As soon as what waits no longer
// fills the viewport, the next frame is one display frame after the last
// paint again.
#include <chrono>
#include <cstdint>

namespace zell {

class FramePacer {
 public:
  using Time = std::chrono::microseconds;

  // Frames in a row that each scrolled the list by a viewport or more
  // before frames are spaced out.
  static constexpr int kBurstFrames = 3;
  // Display frames from one frame of a burst to the next.
  static constexpr int kBurstSpacing = 6;

  // The list painted at `now`.
  void Painted(Time now);
  // A frame ran and scrolled the list by `scrolled` pixels, of a viewport
  // `viewport` pixels high.
  void FrameRan(std::int64_t scrolled, int viewport);

  // Whether frames are spaced out while rows `waiting` pixels high wait to
  // be shown in a viewport `viewport` pixels high.
  bool InBurst(std::int64_t waiting, int viewport) const;
  // How long from `now` a frame asked for at `asked` waits, with display
  // frames `frame` long, while rows `waiting` pixels high wait to be shown
  // in a viewport `viewport` pixels high. Never past `LongestWait` after it
  // was asked for: paints by others that keep coming (the window's, the
  // user's scrolling) do not hold it back for ever.
  Time Wait(Time now, Time asked, Time frame, std::int64_t waiting, int viewport) const;
  static Time LongestWait(Time frame) { return frame * kBurstSpacing; }

 private:
  bool painted_ = false;
  Time lastPaint_{0};
  int fullFrames_ = 0;  // the frames in a row that scrolled a viewport or more
};

}  // namespace zell
