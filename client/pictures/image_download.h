#pragma once
// Inline pictures: the image download of a shown message. The UI thread
// only hands a request to the picture loader's thread (picture_loader.h),
// which fetches and decodes the picture at the width it is shown; the
// decoded picture comes back to the UI thread, is stored in the record and
// the row refreshed. The pictures held are bounded for the whole process
// (picture_budget.h): beyond the bound, pictures off screen are dropped and
// fetched again when their row shows.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QThread>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pictures/fetch_limits.h"
#include "base/image_suffix.h"
#include "pictures/picture_budget.h"
#include "pictures/picture_decode.h"

namespace zell {

struct MucTab;
class ImageFetcher;
class PictureLoader;
struct PictureRequest;

// The picture downloads and the pictures held by the whole process. One
// per application state; lives on the UI thread, its loader on a thread of
// its own started with the first download and stopped with the service.
class PictureService final : public QObject {
  Q_OBJECT
 public:
  PictureService();
  ~PictureService() override;

  // Before the first download.
  void SetLimits(const ImageFetchLimits& limits);
  const ImageFetchLimits& Limits() const { return limits_; }

  // Fetches `link` (read as `url`) for record `msg` of `tab`, decoded to
  // fit `maxWidth`; `fetcher` hears of the outcome. False when that
  // record's picture is already on its way.
  bool Request(const std::shared_ptr<MucTab>& tab, std::size_t msg, const std::string& link, const QUrl& url,
               int maxWidth, ImageFetcher* fetcher);
  // The picture of record `msg` of `tab` was painted.
  void Shown(const MucTab& tab, std::size_t msg);

  // Downloads asked for and not ended yet.
  int Running() const { return static_cast<int>(pending_.size()); }
  // Bytes of the decoded pictures the records hold.
  qint64 PictureBytes() const { return budget_.Bytes(); }

 private:
  struct Pending {
    const MucTab* key;  // the tab as pendingRecords_ names it
    std::weak_ptr<MucTab> tab;
    std::size_t msg;
    std::string link;
    QPointer<ImageFetcher> fetcher;
  };
  void OnLoaded(quint64 id, const QImage& picture, QSize own);
  void StartLoader();
  // Hands the requests made since the last call to the loader, in order.
  void SendRequests();

  ImageFetchLimits limits_;
  PictureBudget budget_;
  quint64 nextId_ = 1;
  std::map<quint64, Pending> pending_;
  std::set<std::pair<const MucTab*, std::size_t>> pendingRecords_;
  std::vector<PictureRequest> outgoing_;  // requested, not yet handed to the loader
  std::unique_ptr<QThread> thread_;
  PictureLoader* loader_ = nullptr;  // lives on thread_; deleted there
};

// Runs the image downloads of one conversation list. Lives on the UI thread
// as a child of that list.
class ImageFetcher : public QObject {
  Q_OBJECT
 public:
  // `service` outlives the fetcher; `displayWidth` tells the widest the
  // list shows a picture now, `onScreen` whether a record's row is in view.
  ImageFetcher(PictureService& service, std::function<int()> displayWidth,
               std::function<bool(std::size_t msg)> onScreen, QObject* parent = nullptr);

  // Fetches the image link of tab->Messages[msg] when it names an http or
  // https image; on success stores the picture in that record and signals
  // pictureStored. Every failure is silent and leaves the record without one.
  void Fetch(std::size_t msg, std::shared_ptr<MucTab> tab);
  // Record `msg` shows; fetches its picture again when it was dropped.
  void Showing(std::size_t msg);

  void SetLimits(const ImageFetchLimits& limits) { service_.SetLimits(limits); }
  int Running() const { return service_.Running(); }

 Q_SIGNALS:
  // The picture of tab->Messages[msg] was stored; the list shows it.
  void pictureStored(std::size_t msg);
  // The picture of tab->Messages[msg] was dropped from memory.
  void pictureDropped(std::size_t msg);
  // A download ended, with or without a picture (tests wait on it).
  void fetchEnded();

 private:
  friend class PictureService;
  PictureService& service_;
  std::function<int()> displayWidth_;
  std::function<bool(std::size_t msg)> onScreen_;
  std::weak_ptr<MucTab> tab_;  // the list's tab, known from the first fetch
};

// The fetcher of the tab's list, or nullptr when the tab has none.
ImageFetcher* ImageFetcherOf(const MucTab& tab);

// Starts the image download of tab->Messages[msg]; ends at once when the
// record has no image link. UI thread; never waits.
void donwloadImage(std::size_t msg, std::shared_ptr<MucTab> tab);

}  // namespace zell
