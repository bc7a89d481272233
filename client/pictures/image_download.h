#pragma once
// Inline pictures: the picture downloads of the whole process. The UI
// thread only hands a request to the picture loader's thread
// (picture_loader.h), which fetches and decodes the picture at the width it
// is shown; the decoded picture comes back to the UI thread and goes to the
// picture client that asked for it, which stores it where it shows it. The
// service knows its clients' items by number only. The pictures held are
// bounded for the whole process (picture_budget.h): beyond the bound,
// pictures off screen are dropped and fetched again when they show.
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThread>
#include <QUrl>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/image_suffix.h"
#include "pictures/fetch_limits.h"
#include "pictures/picture_budget.h"
#include "pictures/picture_decode.h"

namespace zell {

class PictureLoader;
struct PictureRequest;

// What asks the picture service for pictures and holds them: one per list
// of pictures (a conversation list). Its items are numbered by the client;
// the service names them back by that number. UI thread.
class PictureClient {
 public:
  // The picture of `item`, fetched from `link`, arrived at the size it is
  // shown; `own` is its own pixel size. True when the client stored it (it
  // still names `link` there), so the budget counts it.
  virtual bool PictureArrived(std::size_t item, const std::string& link, const QImage& picture, QSize own) = 0;
  // The budget gave back the picture of `item`: the client lets it go.
  virtual void PictureDropped(std::size_t item) = 0;
  // Whether `item` shows now (its picture then stays).
  virtual bool PictureOnScreen(std::size_t item) const = 0;
  // A download asked for by this client ended, with or without a picture.
  virtual void PictureFetchEnded() = 0;

 protected:
  ~PictureClient() = default;
};

// The picture downloads and the pictures held by the whole process. One
// per application state; lives on the UI thread, its loader on a thread of
// its own started with the first download and stopped with the service.
class PictureService final : public QObject {
  Q_OBJECT
 public:
  using ClientId = PictureBudget::HolderId;

  PictureService();
  ~PictureService() override;

  // Before the first download.
  void SetLimits(const ImageFetchLimits& limits);
  const ImageFetchLimits& Limits() const { return limits_; }

  // `client` asks for pictures until Detach of the id returned.
  ClientId Attach(PictureClient& client);
  // Downloads still running for the client end without it; what the budget
  // counts for it is given back with the next overflow.
  void Detach(ClientId client);

  // Fetches `link` (read as `url`) for `item` of `client`, decoded to fit
  // `maxWidth`. False when that item's picture is already on its way.
  bool Request(ClientId client, std::size_t item, const std::string& link, const QUrl& url, int maxWidth);
  // The picture of `item` of `client` was painted.
  void Shown(ClientId client, std::size_t item);

  // Downloads asked for and not ended yet.
  int Running() const { return static_cast<int>(pending_.size()); }
  // Bytes of the decoded pictures the clients hold.
  qint64 PictureBytes() const { return budget_.Bytes(); }

 private:
  struct Pending {
    ClientId client;
    std::size_t item;
    std::string link;
  };
  void OnLoaded(quint64 id, const QImage& picture, QSize own);
  void StartLoader();
  // Hands the requests made since the last call to the loader, in order.
  void SendRequests();
  PictureClient* ClientOf(ClientId client) const;

  ImageFetchLimits limits_;
  PictureBudget budget_;
  ClientId nextClient_ = 1;
  std::map<ClientId, PictureClient*> clients_;  // attached, not owned
  quint64 nextId_ = 1;
  std::map<quint64, Pending> pending_;
  std::set<std::pair<ClientId, std::size_t>> pendingItems_;
  std::vector<PictureRequest> outgoing_;  // requested, not yet handed to the loader
  std::unique_ptr<QThread> thread_;
  PictureLoader* loader_ = nullptr;  // lives on thread_; deleted there
};

}  // namespace zell
