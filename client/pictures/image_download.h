#pragma once
// Inline pictures: fetching the image link of a shown message, and decoding
// the fetched bytes within fixed limits.
#include <QByteArray>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSize>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "pictures/image_suffix.h"

namespace zell {

struct MucTab;

// Bounds on one download. A body beyond maxBytes is dropped; a transfer
// without progress for stallTimeoutMs is given up.
struct ImageFetchLimits {
  qint64 maxBytes = 32 * 1024 * 1024;
  int stallTimeoutMs = 30000;
};

// Bounds on decoding, so a small file that unpacks into a huge picture
// shows nothing instead of exhausting memory.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;
inline constexpr int kPictureAllocationLimitMb = 256;

// The pixel size of a PNG, JPEG or GIF picture held in `bytes`, read from
// its header; nothing for other formats or sizes beyond the limits.
std::optional<QSize> PictureSize(const QByteArray& bytes);
// The picture decoded (its first frame), or a null image when it is not a
// PNG, JPEG or GIF picture, is beyond the limits or does not decode.
QImage DecodePicture(const QByteArray& bytes);

// Runs the image downloads of one conversation list. Lives on the UI thread
// as a child of that list; a download lasts as long as its reply, and
// replies still running when the list goes are aborted with it.
class ImageFetcher : public QObject {
  Q_OBJECT
 public:
  explicit ImageFetcher(QObject* parent = nullptr);

  // Fetches the image link of tab->Messages[msg] when it names an http or
  // https image; on success stores the picture in that record and signals
  // pictureStored. Every failure is silent and leaves the record without one.
  void Fetch(std::size_t msg, std::shared_ptr<MucTab> tab);

  void SetLimits(const ImageFetchLimits& limits) { limits_ = limits; }
  int Running() const { return running_; }

 Q_SIGNALS:
  // The picture of tab->Messages[msg] was stored; the list shows it.
  void pictureStored(std::size_t msg);
  // A download ended, with or without a picture (tests wait on it).
  void fetchEnded();

 private:
  QNetworkAccessManager network_;
  ImageFetchLimits limits_;
  int running_ = 0;
};

// The fetcher of the tab's list, or nullptr when the tab has none.
ImageFetcher* ImageFetcherOf(const MucTab& tab);

// Starts the image download of tab->Messages[msg]; ends at once when the
// record has no image link. UI thread; never waits.
void donwloadImage(std::size_t msg, std::shared_ptr<MucTab> tab);

}  // namespace zell
