/*
 * Works out how long the next frame waits, from the time of the last paint and a run of frames
 * that each scrolled a full viewport; one shorter frame ends the run.
 */
#include "timeline/frame_pacer.h"

#include <algorithm>

namespace zell {

void FramePacer::Painted(Time now) {
  painted_ = true;
  lastPaint_ = now;
}

void FramePacer::FrameRan(std::int64_t scrolled, int viewport) {
  if (viewport > 0 && scrolled >= viewport) {
    fullFrames_ = std::min(fullFrames_ + 1, kBurstFrames);
  } else {
    fullFrames_ = 0;
  }
}

bool FramePacer::InBurst(std::int64_t waiting, int viewport) const {
  return fullFrames_ >= kBurstFrames && viewport > 0 && waiting >= viewport;
}

FramePacer::Time FramePacer::Wait(Time now, Time asked, Time frame, std::int64_t waiting,
                                  int viewport) const {
  if (!painted_) return Time{0};
  const Time spacing = InBurst(waiting, viewport) ? LongestWait(frame) : frame;
  // Outside a burst, with 16 ms frames, a paint at 100 and a request at 105, the frame is due at
  // min(116, 201): 6 ms from 110.
  const Time due = std::min(lastPaint_ + spacing, asked + LongestWait(frame));
  return std::max(Time{0}, due - now);
}

}  // namespace zell
