#pragma once
// What a window manager does to the program's windows, done by a test on
// the X server the program runs on.
#include <QWidget>

namespace zelltest {

// Asks `window` to close the way a window manager's close button does: the
// ICCCM WM_DELETE_WINDOW client message, sent through the X server. False
// when the program does not run on X11 or the message could not be sent.
bool SendWindowManagerClose(QWidget& window);

}  // namespace zelltest
