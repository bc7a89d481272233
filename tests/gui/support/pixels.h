#pragma once
// Reading colours off a grabbed picture of a widget or window in tests.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

namespace zelltest {

// The colour of the pixel at `at`, without its alpha.
QRgb ColourAt(const QImage& image, QPoint at);

// How many pixels of `area` (clipped to the picture) are within `tolerance`
// of `colour` in each channel: text is drawn antialiased, so glyphs come
// near their colour rather than on it.
int PixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance);

}  // namespace zelltest
