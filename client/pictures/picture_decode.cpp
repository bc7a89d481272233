/*
 * Takes PNG, JPEG and GIF bytes through cheap checks before any pixels are unpacked. PictureSize
 * and DecodePicture both go through WithReader, which hands the reader to their lambda only once
 * format and header size have passed. MayStartPicture looks at signatures alone, so it works on a
 * body still arriving.
 */
#include "pictures/picture_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <utility>

namespace zell {
namespace {

bool AllowedFormat(const QByteArray& format) {
  return format == "png" || format == "jpeg" || format == "jpg" || format == "gif";
}

bool WithinLimits(const QSize& size, qint64 maxPixels) {
  // The side bound alone would admit 16384 x 16384, or 268435456 pixels, so the product is bounded
  // as well.
  return size.isValid() && !size.isEmpty() && size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide &&
         static_cast<qint64>(size.width()) * size.height() <= maxPixels;
}

// Reads the header of a PNG, JPEG or GIF picture; nothing for anything else.
template <class Use>
auto WithReader(const QByteArray& bytes, Use use) -> decltype(use(std::declval<QImageReader&>(), QSize())) {
  // Each early return is the empty value of what `use` returns: no size, or a null image.
  if (bytes.isEmpty()) return {};
  // Process-wide in Qt; the same value every time, so setting it here keeps
  // every decode under it without a start-up step.
  QImageReader::setAllocationLimit(kPictureAllocationLimitMb);
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  // The reader only borrows `buffer`, so it must not be kept beyond the call to `use`.
  QImageReader reader(&buffer);
  if (!AllowedFormat(reader.format())) return {};
  const QSize size = reader.size();
  if (!WithinLimits(size, kMaxPicturePixels)) return {};
  return use(reader, size);
}

}  // namespace

bool MayStartPicture(const QByteArray& head) {
  static const QByteArray signatures[] = {QByteArray("\x89PNG\r\n\x1a\n", 8), QByteArray("\xff\xd8\xff", 3),
                                          QByteArray("GIF87a"), QByteArray("GIF89a")};
  for (const QByteArray& signature : signatures) {
    // Only the bytes both have are compared: "GI" matches "GIF87a" over two bytes, and an empty
    // head matches at once.
    const qsizetype n = std::min(head.size(), signature.size());
    if (head.left(n) == signature.left(n)) return true;
  }
  return false;
}

std::optional<QSize> PictureSize(const QByteArray& bytes) {
  return WithReader(bytes, [](QImageReader&, QSize size) -> std::optional<QSize> { return size; });
}

QSize FitPictureToWidth(QSize own, int width) {
  if (!own.isValid() || own.isEmpty()) return {};
  if (own.width() <= width) return own;
  // 4000 x 3000 at width 800 gives 3000 * 800 / 4000 = 600. A very flat picture would round to
  // height 0, hence the minimum of 1.
  const int height = std::max(1, static_cast<int>(static_cast<qint64>(own.height()) * width / own.width()));
  return {std::max(1, width), height};
}

QImage DecodePicture(const QByteArray& bytes, int maxWidth) {
  return WithReader(bytes, [maxWidth](QImageReader& reader, QSize own) {
    const QSize shown = FitPictureToWidth(own, maxWidth);
    const bool scalesWhileReading = reader.supportsOption(QImageIOHandler::ScaledSize);
    // A reader that cannot scale unpacks the whole picture before scaling.
    if (!scalesWhileReading && !WithinLimits(own, kMaxUnscaledPicturePixels)) return QImage();
    // The scaled size has to be set before read() to take effect.
    if (shown != own && scalesWhileReading) reader.setScaledSize(shown);
    QImage image = reader.read();
    // The header's size was only a claim, so the decoded image is measured again.
    if (image.isNull() || !WithinLimits(image.size(), kMaxPicturePixels)) return QImage();
    // Covers readers that cannot scale while reading.
    if (image.size() != shown) image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
  });
}

}  // namespace zell
