#include "timeline/image_fetcher.h"

#include <QUrl>
#include <algorithm>
#include <utility>

#include "base/image_suffix.h"
#include "base/link_policy.h"
#include "conversation/records.h"
#include "timeline/message_list.h"

namespace zell {

ImageFetcher::ImageFetcher(PictureService& service, MucTab& tab, std::function<int()> displayWidth,
                           std::function<bool(std::size_t msg)> onScreen, QObject* parent)
    : QObject(parent),
      service_(service),
      tab_(tab),
      id_(service.Attach(*this)),
      displayWidth_(std::move(displayWidth)),
      onScreen_(std::move(onScreen)) {}

ImageFetcher::~ImageFetcher() { service_.Detach(id_); }

void ImageFetcher::Fetch(std::size_t msg) {
  if (msg >= tab_.Messages.size()) return;
  const std::string& link = tab_.Messages[msg].ImageLink;
  // Only the first matching suffix leads to a request, so at most one.
  if (!ImageSuffixOf(link)) return;
  // The link comes from another user: never a local file or another scheme.
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (!LinkPolicy::MayOpen(url)) return;
  service_.Request(id_, msg, link, url, std::max(1, displayWidth_()));
}

void ImageFetcher::Showing(std::size_t msg) {
  if (msg >= tab_.Messages.size()) return;
  const ImageResource& image = tab_.Messages[msg].Image;
  if (!image.Picture.isNull()) return service_.Shown(id_, msg);
  if (image.Dropped()) Fetch(msg);
}

bool ImageFetcher::PictureArrived(std::size_t msg, const std::string& link, const QImage& picture, QSize own) {
  // A picture is stored only for the link its record still names.
  if (msg >= tab_.Messages.size() || tab_.Messages[msg].ImageLink != link) return false;
  tab_.Messages[msg].Image = ImageResource{picture, own};
  Q_EMIT pictureStored(msg);
  return true;
}

void ImageFetcher::PictureDropped(std::size_t msg) {
  if (msg >= tab_.Messages.size()) return;
  tab_.Messages[msg].Image.Picture = QImage();
  Q_EMIT pictureDropped(msg);
}

bool ImageFetcher::PictureOnScreen(std::size_t msg) const { return onScreen_ && onScreen_(msg); }

void ImageFetcher::PictureFetchEnded() { Q_EMIT fetchEnded(); }

ImageFetcher* ImageFetcherOf(const MucTab& tab) {
  // The list makes the fetcher and keeps it: no search of its children.
  auto* view = qobject_cast<MessageListView*>(tab.Scroller.data());
  return view == nullptr ? nullptr : &view->Fetcher();
}

void donwloadImage(std::size_t msg, std::shared_ptr<MucTab> tab) {
  if (tab == nullptr) return;
  if (ImageFetcher* fetcher = ImageFetcherOf(*tab)) fetcher->Fetch(msg);
}

}  // namespace zell
