#include "pictures/image_download.h"

#include <QUrl>
#include <algorithm>

#include "base/link_policy.h"
#include "timeline/message_list.h"
#include "conversation/records.h"
#include "pictures/picture_loader.h"

namespace zell {

PictureService::PictureService() { budget_.SetLimit(limits_.pictureBudgetBytes); }

PictureService::~PictureService() {
  if (thread_ == nullptr) return;
  // The loader and its network access are torn down on their own thread.
  QMetaObject::invokeMethod(loader_, [loader = loader_] { delete loader; }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

void PictureService::SetLimits(const ImageFetchLimits& limits) {
  limits_ = limits;
  budget_.SetLimit(limits.pictureBudgetBytes);
  if (loader_ != nullptr) {
    QMetaObject::invokeMethod(loader_, [loader = loader_, limits] { loader->SetLimits(limits); }, Qt::QueuedConnection);
  }
}

void PictureService::StartLoader() {
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("pictures"));
  loader_ = new PictureLoader;
  loader_->SetLimits(limits_);
  loader_->moveToThread(thread_.get());
  // Queued: the loader emits on its thread, the service takes it in here.
  connect(loader_, &PictureLoader::loaded, this, &PictureService::OnLoaded, Qt::QueuedConnection);
  thread_->start();
}

bool PictureService::Request(const std::shared_ptr<MucTab>& tab, std::size_t msg, const std::string& link,
                             const QUrl& url, int maxWidth, ImageFetcher* fetcher) {
  if (!pendingRecords_.insert({tab.get(), msg}).second) return false;
  if (thread_ == nullptr) StartLoader();
  const quint64 id = nextId_++;
  pending_.emplace(id, Pending{tab.get(), tab, msg, link, fetcher});
  // The requests of one turn of the event loop (a slice of the UI queue
  // can start hundreds) go to the loader in one call: one wake-up of its
  // thread instead of one each.
  if (outgoing_.empty()) QMetaObject::invokeMethod(this, [this] { SendRequests(); }, Qt::QueuedConnection);
  outgoing_.push_back(PictureRequest{id, url, maxWidth});
  return true;
}

void PictureService::SendRequests() {
  if (outgoing_.empty()) return;
  QMetaObject::invokeMethod(
      loader_,
      [loader = loader_, requests = std::exchange(outgoing_, {})] {
        for (const PictureRequest& request : requests) loader->Load(request);
      },
      Qt::QueuedConnection);
}

void PictureService::Shown(const MucTab& tab, std::size_t msg) {
  budget_.Shown(&tab, msg);
}

void PictureService::OnLoaded(quint64 id, const QImage& picture, QSize own) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Pending done = std::move(it->second);
  pending_.erase(it);
  const std::shared_ptr<MucTab> tab = done.tab.lock();
  pendingRecords_.erase({done.key, done.msg});
  const bool stored = tab != nullptr && !picture.isNull() && done.msg < tab->Messages.size() &&
                      tab->Messages[done.msg].ImageLink == done.link;
  if (stored) {
    tab->Messages[done.msg].Image = ImageResource{picture, own};
    budget_.Held(tab, done.msg, picture.sizeInBytes());
    if (done.fetcher) Q_EMIT done.fetcher->pictureStored(done.msg);
  }
  const auto onScreen = [](const MucTab& holder, std::size_t msg) {
    ImageFetcher* owner = ImageFetcherOf(holder);
    return owner != nullptr && owner->onScreen_ && owner->onScreen_(msg);
  };
  for (const PictureBudget::Holder& holder : budget_.TakeOverflow(onScreen)) {
    if (holder.msg >= holder.tab->Messages.size()) continue;
    holder.tab->Messages[holder.msg].Image.Picture = QImage();
    if (ImageFetcher* owner = ImageFetcherOf(*holder.tab)) Q_EMIT owner->pictureDropped(holder.msg);
  }
  if (done.fetcher) Q_EMIT done.fetcher->fetchEnded();
}

ImageFetcher::ImageFetcher(PictureService& service, std::function<int()> displayWidth,
                           std::function<bool(std::size_t msg)> onScreen, QObject* parent)
    : QObject(parent), service_(service), displayWidth_(std::move(displayWidth)), onScreen_(std::move(onScreen)) {}

void ImageFetcher::Fetch(std::size_t msg, std::shared_ptr<MucTab> tab) {
  if (tab == nullptr || msg >= tab->Messages.size()) return;
  tab_ = tab;
  const std::string& link = tab->Messages[msg].ImageLink;
  // Only the first matching suffix leads to a request, so at most one.
  if (!ImageSuffixOf(link)) return;
  // The link comes from another user: never a local file or another scheme.
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (!LinkPolicy::MayOpen(url)) return;
  service_.Request(tab, msg, link, url, std::max(1, displayWidth_()), this);
}

void ImageFetcher::Showing(std::size_t msg) {
  const std::shared_ptr<MucTab> tab = tab_.lock();
  if (tab == nullptr || msg >= tab->Messages.size()) return;
  const ImageResource& image = tab->Messages[msg].Image;
  if (!image.Picture.isNull()) return service_.Shown(*tab, msg);
  if (image.Dropped()) Fetch(msg, tab);
}

ImageFetcher* ImageFetcherOf(const MucTab& tab) {
  // The list makes the fetcher and keeps it: no search of its children.
  auto* view = qobject_cast<MessageListView*>(tab.Scroller.data());
  return view == nullptr ? nullptr : &view->Fetcher();
}

void donwloadImage(std::size_t msg, std::shared_ptr<MucTab> tab) {
  if (tab == nullptr) return;
  if (ImageFetcher* fetcher = ImageFetcherOf(*tab)) fetcher->Fetch(msg, std::move(tab));
}

}  // namespace zell
