#pragma once
// Decoding fetched picture bytes within fixed limits, at the size they are
// shown. Pure functions of their arguments: any thread (Qt's image readers
// are reentrant).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

namespace zell {

// Bounds on decoding, so a small file that unpacks into a huge picture
// shows nothing instead of exhausting memory.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;
// Formats whose reader cannot scale while decoding (GIF) unpack whole
// first, so they get a tighter bound.
inline constexpr qint64 kMaxUnscaledPicturePixels = 8LL * 1024 * 1024;
inline constexpr int kPictureAllocationLimitMb = 256;

// Whether the first bytes of a body can start a PNG, JPEG or GIF picture;
// true while fewer bytes than a signature have arrived.
bool MayStartPicture(const QByteArray& head);

// The pixel size of a PNG, JPEG or GIF picture held in `bytes`, read from
// its header; nothing for other formats or sizes beyond the limits.
std::optional<QSize> PictureSize(const QByteArray& bytes);

// A picture at `own` size as shown in `width` pixels: its own size, or
// scaled down to the width with its aspect ratio kept when wider.
QSize FitPictureToWidth(QSize own, int width);

// The picture decoded (its first frame) and scaled down while decoding to
// fit `maxWidth`, or a null image when it is not a PNG, JPEG or GIF
// picture, is beyond the limits or does not decode.
QImage DecodePicture(const QByteArray& bytes, int maxWidth = kMaxPictureSide);

}  // namespace zell
