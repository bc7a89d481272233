#include "timeline/scaled_pictures.h"

#include <utility>

namespace zell {

ScaledPictures::ScaledPictures(qint64 maxBytes) : maxBytes_(maxBytes) {
  entries_.OnEvict([this](Entry& entry) { bytes_ -= entry.image.sizeInBytes(); });
}

const QImage* ScaledPictures::Find(int row, QSize shown) {
  Entry* entry = entries_.Find(row);
  return entry != nullptr && entry->image.size() == shown ? &entry->image : nullptr;
}

const QImage& ScaledPictures::Put(int row, const QImage& held, QSize shown, std::size_t maxRows) {
  QImage image = held.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  Drop(row);
  bytes_ += image.sizeInBytes();
  Entry& entry = entries_.Put(row, {std::move(image)});
  // The copy just made is returned to be painted, so it stays even when it
  // alone is over the bounds (one picture the size of a large screen).
  entries_.Trim([this, maxRows](std::size_t n) { return n > 1 && (n > maxRows || bytes_ > maxBytes_); });
  return entry.image;
}

void ScaledPictures::Drop(int row) {
  if (Entry* entry = entries_.Find(row)) bytes_ -= entry->image.sizeInBytes();
  entries_.Erase(row);
}

}  // namespace zell
