#pragma once
// The picture client of one conversation list: asks the picture service
// (image_download.h) for the image links of the tab's records, stores the
// pictures that come back in those records and drops them when the budget
// gives them back. Lives on the UI thread as a child of that list.
#include <QImage>
#include <QObject>
#include <QSize>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "pictures/image_download.h"

namespace zell {

struct MucTab;

class ImageFetcher final : public QObject, public PictureClient {
  Q_OBJECT
 public:
  // `service` and `tab` outlive the fetcher; `displayWidth` tells the
  // widest the list shows a picture now, `onScreen` whether a record's row
  // is in view.
  ImageFetcher(PictureService& service, MucTab& tab, std::function<int()> displayWidth,
               std::function<bool(std::size_t msg)> onScreen, QObject* parent = nullptr);
  ~ImageFetcher() override;

  // Fetches the image link of tab.Messages[msg] when it names an http or
  // https image; on success stores the picture in that record and signals
  // pictureStored. Every failure is silent and leaves the record without one.
  void Fetch(std::size_t msg);
  // Record `msg` shows; fetches its picture again when it was dropped.
  void Showing(std::size_t msg);

  void SetLimits(const ImageFetchLimits& limits) { service_.SetLimits(limits); }
  int Running() const { return service_.Running(); }

  bool PictureArrived(std::size_t msg, const std::string& link, const QImage& picture, QSize own) override;
  void PictureDropped(std::size_t msg) override;
  bool PictureOnScreen(std::size_t msg) const override;
  void PictureFetchEnded() override;

 Q_SIGNALS:
  // The picture of tab.Messages[msg] was stored; the list shows it.
  void pictureStored(std::size_t msg);
  // The picture of tab.Messages[msg] was dropped from memory.
  void pictureDropped(std::size_t msg);
  // A download ended, with or without a picture (tests wait on it).
  void fetchEnded();

 private:
  PictureService& service_;
  MucTab& tab_;
  PictureService::ClientId id_;
  std::function<int()> displayWidth_;
  std::function<bool(std::size_t msg)> onScreen_;
};

// The fetcher of the tab's list, or nullptr when the tab has none.
ImageFetcher* ImageFetcherOf(const MucTab& tab);

// Starts the image download of tab->Messages[msg]; ends at once when the
// record has no image link. UI thread; never waits.
void donwloadImage(std::size_t msg, std::shared_ptr<MucTab> tab);

}  // namespace zell
