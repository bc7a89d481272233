#pragma once
// Copies of rows' pictures scaled to the size they are shown, for the rows
// shown lately: scaled once, not on every paint. Bounded both by a number
// of rows and by bytes. UI thread only.
#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <cstddef>

#include "timeline/recent_rows.h"

namespace zell {

class ScaledPictures {
 public:
  explicit ScaledPictures(qint64 maxBytes);

  // The copy of `row`'s picture at `shown`, or nullptr when none is kept at
  // that size.
  const QImage* Find(int row, QSize shown);
  // Scales `held` to `shown` for `row`, then drops the least recently used
  // copies beyond `maxRows` rows or the bytes bound, never the new one.
  const QImage& Put(int row, const QImage& held, QSize shown, std::size_t maxRows);
  void Drop(int row);

  qint64 Bytes() const { return bytes_; }

 private:
  struct Entry {
    QImage image;  // already at its shown size
  };
  qint64 maxBytes_;
  qint64 bytes_ = 0;
  RecentRows<Entry> entries_;
};

}  // namespace zell
