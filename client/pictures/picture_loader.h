#pragma once
// Fetches and decodes inline pictures on a thread of its own, so nothing of
// it (name lookups, proxy choice, TLS, reading, decoding) runs on the UI
// thread. Every download is bounded: bytes, a stall timeout, a total
// deadline, a minimum rate, redirects; the downloads in flight are bounded
// in the process and per host (see download_queue.h).
//
// Thread: a PictureLoader and everything it owns live on the loader thread;
// other threads reach it only through queued calls, and it reports through
// the `loaded` signal (delivered queued to receivers on other threads).
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <map>
#include <memory>

#include "pictures/download_queue.h"
#include "pictures/fetch_limits.h"

namespace zell {

// One picture to fetch: the link, and the widest it is shown.
struct PictureRequest {
  quint64 id = 0;
  QUrl url;
  int maxWidth = 0;
};

class PictureLoader final : public QObject {
  Q_OBJECT
 public:
  PictureLoader();
  ~PictureLoader() override;

  // Loader thread only.
  void SetLimits(const ImageFetchLimits& limits);
  void Load(const PictureRequest& request);

 Q_SIGNALS:
  // Download `id` ended: `picture` at its shown size and `own`, the
  // picture's own size; a null picture and an invalid size when there is
  // none (every failure alike).
  void loaded(quint64 id, QImage picture, QSize own);

 private:
  struct TimerDisposal {
    void operator()(QTimer* timer) const;
  };
  struct Download;
  void Pump();
  void Send(Download& download);
  void OnMetaData(Download& download);
  void OnData(Download& download);
  void OnFinished(Download& download);
  void CheckRate(Download& download);
  // Ends the download, with the picture or without.
  void End(quint64 id, QImage picture = {}, QSize own = {}, bool unresolved = false);
  // Ends the download without a picture, saying why on zell.pictures.
  void Drop(quint64 id, const char* why, bool unresolved = false);
  void Release(Download& download);

  ImageFetchLimits limits_;
  DownloadQueue queue_{limits_.queue};
  std::unique_ptr<QNetworkAccessManager> network_;  // made on the loader thread
  std::map<quint64, std::unique_ptr<Download>> downloads_;  // queued and running
  qint64 buffered_ = 0;  // body bytes held by the running downloads
};

}  // namespace zell
