/*
 * Reads pixels one by one and compares red, green and blue, leaving alpha out.
 */
#include "support/pixels.h"

#include <algorithm>
#include <cstdlib>

namespace zelltest {

// Opaque red, 0xffff0000, comes back as 0xff0000, so compare with a value that has no alpha bits.
QRgb ColourAt(const QImage& image, QPoint at) { return image.pixel(at) & 0xffffff; }

int PixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
  const auto near = [&](const QColor& c) {
    return std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
           std::abs(c.blue() - colour.blue()) <= tolerance;
  };
  int n = 0;
  // QRect::bottom() is the last row inside the rectangle, hence <=: top -2 with height 5 visits
  // rows 0 to 2.
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
      if (near(image.pixelColor(x, y))) ++n;
    }
  }
  return n;
}

}  // namespace zelltest
