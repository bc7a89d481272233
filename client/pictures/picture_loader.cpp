#include "pictures/picture_loader.h"

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "base/log.h"
#include "pictures/picture_decode.h"
#include "pictures/redirect_rule.h"
#include "pictures/tls_trust.h"

namespace zell {
namespace {

// The system's proxies, asked once per scheme when the loader starts
// instead of once per request: a proxy lookup may be slow, and a message
// with many links would pay it for each.
class FixedProxyFactory final : public QNetworkProxyFactory {
 public:
  FixedProxyFactory()
      : http_(systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://picture.invalid/"))))),
        https_(systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("https://picture.invalid/"))))) {}
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    return query.url().scheme() == QLatin1String("https") ? https_ : http_;
  }

 private:
  const QList<QNetworkProxy> http_;
  const QList<QNetworkProxy> https_;
};

// Whether a failed reply still carries the server's answer (an error page):
// errors below 200 are transport failures, the others come from the status.
bool ReplyAnswered(const QNetworkReply& reply) {
  if (reply.error() == QNetworkReply::NoError) return true;
  if (reply.error() < QNetworkReply::ContentAccessDenied) return false;
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

DownloadQueue::Clock::time_point Now() { return DownloadQueue::Clock::now(); }

}  // namespace

// A download's timers are deleted once control is back in the event loop:
// a timer may end its own download from its timeout.
void PictureLoader::TimerDisposal::operator()(QTimer* timer) const {
  timer->stop();
  timer->disconnect();
  timer->deleteLater();
}

struct PictureLoader::Download {
  PictureRequest request;
  QUrl current;  // the address of the request in flight
  int redirects = 0;
  QByteArray body;
  qint64 received = 0;
  qint64 receivedAtWindowStart = 0;
  QPointer<QNetworkReply> reply;
  std::unique_ptr<QTimer, TimerDisposal> deadline;
  std::unique_ptr<QTimer, TimerDisposal> rate;
};

PictureLoader::PictureLoader() = default;

PictureLoader::~PictureLoader() {
  for (auto& [id, download] : downloads_) Release(*download);
}

void PictureLoader::SetLimits(const ImageFetchLimits& limits) {
  limits_ = limits;
  // The queue's bookkeeping belongs to the downloads it holds.
  if (downloads_.empty()) queue_ = DownloadQueue(limits_.queue);
}

void PictureLoader::Load(const PictureRequest& request) {
  auto download = std::make_unique<Download>();
  download->request = request;
  download->current = request.url;
  const quint64 id = request.id;
  if (!queue_.Add(id, request.url.host().toStdString(), Now())) {
    qCDebug(lcPictures) << "picture" << id << "dropped: too many downloads waiting";
    Q_EMIT loaded(id, QImage(), QSize());
    return;
  }
  downloads_.emplace(id, std::move(download));
  Pump();
}

void PictureLoader::Pump() {
  for (quint64 id : queue_.TakeStartable(Now())) {
    auto it = downloads_.find(id);
    if (it == downloads_.end()) continue;
    Download& download = *it->second;
    download.deadline.reset(new QTimer);
    download.deadline->setSingleShot(true);
    connect(download.deadline.get(), &QTimer::timeout, this, [this, id] { Drop(id, "past its deadline"); });
    download.deadline->start(limits_.deadlineMs);
    Send(download);
  }
}

void PictureLoader::Send(Download& download) {
  if (network_ == nullptr) {
    network_ = std::make_unique<QNetworkAccessManager>();
    network_->setProxyFactory(new FixedProxyFactory);  // the manager owns it
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }
  QNetworkRequest request(download.current);
  request.setTransferTimeout(limits_.stallTimeoutMs);
  request.setSslConfiguration(HttpTlsConfiguration());
  QNetworkReply* reply = network_->get(request);
  download.reply = reply;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, &download] { OnMetaData(download); });
  connect(reply, &QNetworkReply::readyRead, this, [this, &download] { OnData(download); });
  connect(reply, &QNetworkReply::finished, this, [this, &download] { OnFinished(download); });
}

void PictureLoader::OnMetaData(Download& download) {
  queue_.Reached(download.request.id);
  // The rate counts from the first answer on; until then the stall timeout
  // and the deadline bound the wait.
  if (download.rate == nullptr) {
    download.rate.reset(new QTimer);
    connect(download.rate.get(), &QTimer::timeout, this, [this, &download] { CheckRate(download); });
    download.rate->start(limits_.rateWindowMs);
  }
  QNetworkReply& reply = *download.reply;
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (IsRedirect(status)) return;  // handled when the reply ends
  const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && length.toLongLong() > limits_.maxBytes) Drop(download.request.id, "announced over the size limit");
}

void PictureLoader::OnData(Download& download) {
  QNetworkReply& reply = *download.reply;
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray chunk = reply.readAll();
  download.received += chunk.size();
  if (IsRedirect(status)) return;  // the body of a redirect is not kept
  if (download.body.size() + chunk.size() > limits_.maxBytes) return Drop(download.request.id, "over the size limit");
  // The bodies of all downloads together stay under their own bound.
  if (buffered_ + chunk.size() > limits_.maxBufferedBytes) return Drop(download.request.id, "over the bound of all downloads");
  download.body.append(chunk);
  buffered_ += chunk.size();
  // Anything that cannot start a picture is no picture: dropped at once.
  if (!MayStartPicture(download.body.left(8))) Drop(download.request.id, "not a picture");
}

void PictureLoader::OnFinished(Download& download) {
  QNetworkReply& reply = *download.reply;
  const quint64 id = download.request.id;
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply.error() == QNetworkReply::HostNotFoundError) return Drop(id, "host not found", true);
  if (IsRedirect(status)) {
    const auto target = RedirectTarget(download.current, QString::fromLatin1(reply.rawHeader("Location")));
    if (!target || download.redirects >= limits_.maxRedirects) return Drop(id, "redirect refused");
    ++download.redirects;
    Release(download);
    download.current = *target;
    return Send(download);
  }
  OnData(download);
  if (downloads_.find(id) == downloads_.end()) return;  // dropped while reading the rest
  if (!ReplyAnswered(reply)) return Drop(id, "no answer");
  buffered_ -= download.body.size();
  QByteArray body = std::exchange(download.body, QByteArray());
  const std::optional<QSize> own = PictureSize(body);
  QImage picture = own ? DecodePicture(body, download.request.maxWidth) : QImage();
  if (picture.isNull()) return Drop(id, "does not decode within the limits");
  End(id, std::move(picture), *own);
}

void PictureLoader::CheckRate(Download& download) {
  const qint64 window = download.received - download.receivedAtWindowStart;
  download.receivedAtWindowStart = download.received;
  if (window * 1000 < limits_.minBytesPerSecond * limits_.rateWindowMs) Drop(download.request.id, "too slow");
}

void PictureLoader::Release(Download& download) {
  if (QNetworkReply* reply = download.reply.data()) {
    // Deleting a reply ends its transfer. Not abort(): it reports an error
    // of its own, which clashes with one the reply is about to report.
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
  }
  download.reply = nullptr;
}

void PictureLoader::Drop(quint64 id, const char* why, bool unresolved) {
  if (downloads_.find(id) == downloads_.end()) return;  // ended already
  qCDebug(lcPictures) << "picture" << id << "dropped:" << why;
  End(id, {}, {}, unresolved);
}

void PictureLoader::End(quint64 id, QImage picture, QSize own, bool unresolved) {
  auto it = downloads_.find(id);
  if (it == downloads_.end()) return;
  std::unique_ptr<Download> download = std::move(it->second);
  downloads_.erase(it);
  buffered_ -= download->body.size();
  Release(*download);
  const std::vector<std::uint64_t> dropped = queue_.End(id, unresolved, Now());
  Q_EMIT loaded(id, std::move(picture), own);
  for (std::uint64_t other : dropped) {
    qCDebug(lcPictures) << "picture" << other << "dropped: its host does not resolve";
    downloads_.erase(other);
    Q_EMIT loaded(other, QImage(), QSize());
  }
  Pump();
}

}  // namespace zell
