#include "pictures/image_download.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <utility>

#include "conversation/link_policy.h"
#include "conversation/records.h"
#include "pictures/tls_trust.h"

namespace zell {
namespace {

bool AllowedFormat(const QByteArray& format) {
  return format == "png" || format == "jpeg" || format == "jpg" || format == "gif";
}

bool WithinLimits(const QSize& size) {
  return size.isValid() && !size.isEmpty() && size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide &&
         static_cast<qint64>(size.width()) * size.height() <= kMaxPicturePixels;
}

// Reads the header of a PNG, JPEG or GIF picture; nothing for anything else.
template <class Use>
auto WithReader(const QByteArray& bytes, Use use) -> decltype(use(std::declval<QImageReader&>(), QSize())) {
  if (bytes.isEmpty()) return {};
  // Process-wide in Qt; the same value every time, so setting it here keeps
  // every decode under it without a start-up step.
  QImageReader::setAllocationLimit(kPictureAllocationLimitMb);
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  if (!AllowedFormat(reader.format())) return {};
  const QSize size = reader.size();
  if (!WithinLimits(size)) return {};
  return use(reader, size);
}

// Whether a failed reply still carries the server's answer (an error page):
// errors below 200 are transport failures, the others come from the status.
bool ReplyAnswered(const QNetworkReply& reply) {
  if (reply.error() == QNetworkReply::NoError) return true;
  if (reply.error() < QNetworkReply::ContentAccessDenied) return false;
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// The state of one running download.
struct Download {
  QByteArray body;
  bool dropped = false;  // over the size cap: no picture
};

}  // namespace

std::optional<QSize> PictureSize(const QByteArray& bytes) {
  return WithReader(bytes, [](QImageReader&, QSize size) -> std::optional<QSize> { return size; });
}

QImage DecodePicture(const QByteArray& bytes) {
  return WithReader(bytes, [](QImageReader& reader, QSize) {
    QImage image = reader.read();
    return WithinLimits(image.size()) ? image : QImage();
  });
}

ImageFetcher::ImageFetcher(QObject* parent) : QObject(parent), network_(this) {}

void ImageFetcher::Fetch(std::size_t msg, std::shared_ptr<MucTab> tab) {
  if (tab == nullptr || msg >= tab->Messages.size()) return;
  const std::string link = tab->Messages[msg].ImageLink;
  // Only the first matching suffix leads to a request, so at most one.
  if (!ImageSuffixOf(link)) return;
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  // The link comes from another user: never a local file or another scheme.
  if (!LinkPolicy::MayOpen(url)) return;

  QNetworkRequest request(url);
  request.setTransferTimeout(limits_.stallTimeoutMs);
  request.setSslConfiguration(HttpTlsConfiguration());
  QNetworkReply* reply = network_.get(request);
  ++running_;
  auto download = std::make_shared<Download>();
  const qint64 cap = limits_.maxBytes;
  auto drop = [reply, download] {
    download->dropped = true;
    download->body = QByteArray();
    reply->abort();
  };
  auto take = [reply, download, cap, drop] {
    if (download->dropped) return;
    const QByteArray chunk = reply->readAll();
    if (download->body.size() + chunk.size() > cap) return drop();
    download->body.append(chunk);
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, download, cap, drop] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!download->dropped && length.isValid() && length.toLongLong() > cap) drop();
  });
  connect(reply, &QNetworkReply::readyRead, reply, take);
  connect(reply, &QNetworkReply::finished, this, [this, reply, download, take, msg, link, tab = std::move(tab)] {
    reply->deleteLater();
    --running_;
    take();
    if (!download->dropped && ReplyAnswered(*reply) && msg < tab->Messages.size()) {
      tab->Messages[msg].Image = ImageResource{link, std::move(download->body)};
      Q_EMIT pictureStored(msg);
    }
    Q_EMIT fetchEnded();
  });
}

ImageFetcher* ImageFetcherOf(const MucTab& tab) {
  if (tab.Scroller == nullptr) return nullptr;
  return tab.Scroller->findChild<ImageFetcher*>(QString(), Qt::FindDirectChildrenOnly);
}

void donwloadImage(std::size_t msg, std::shared_ptr<MucTab> tab) {
  if (tab == nullptr) return;
  if (ImageFetcher* fetcher = ImageFetcherOf(*tab)) fetcher->Fetch(msg, std::move(tab));
}

}  // namespace zell
