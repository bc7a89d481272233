#pragma once
// The ring a scroll area draws in its frame while it has the keyboard
// focus, in the palette's highlight (opaque). Only the frame is painted for it, never
// the viewport: focus coming or going repaints no row. UI thread only.
class QAbstractScrollArea;
class QEvent;

namespace zell {

// Called by the area after it handled `event`: paints the ring after its
// frame, and repaints the frame when the focus comes or goes.
void FollowFocus(QAbstractScrollArea& area, const QEvent& event);

}  // namespace zell
