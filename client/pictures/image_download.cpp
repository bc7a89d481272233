#include "pictures/image_download.h"

#include <QUrl>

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

PictureService::ClientId PictureService::Attach(PictureClient& client) {
  const ClientId id = nextClient_++;
  clients_.emplace(id, &client);
  return id;
}

void PictureService::Detach(ClientId client) { clients_.erase(client); }

PictureClient* PictureService::ClientOf(ClientId client) const {
  auto it = clients_.find(client);
  return it == clients_.end() ? nullptr : it->second;
}

bool PictureService::Request(ClientId client, std::size_t item, const std::string& link, const QUrl& url,
                             int maxWidth) {
  if (!pendingItems_.insert({client, item}).second) return false;
  if (thread_ == nullptr) StartLoader();
  const quint64 id = nextId_++;
  pending_.emplace(id, Pending{client, item, link});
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

void PictureService::Shown(ClientId client, std::size_t item) { budget_.Shown(client, item); }

void PictureService::OnLoaded(quint64 id, const QImage& picture, QSize own) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Pending done = std::move(it->second);
  pending_.erase(it);
  pendingItems_.erase({done.client, done.item});
  PictureClient* client = ClientOf(done.client);
  if (client != nullptr && !picture.isNull() && client->PictureArrived(done.item, done.link, picture, own)) {
    budget_.Held(done.client, done.item, picture.sizeInBytes());
  }
  const auto onScreen = [this](const PictureBudget::Holder& held) {
    PictureClient* holder = ClientOf(held.holder);
    return holder != nullptr && holder->PictureOnScreen(held.msg);
  };
  for (const PictureBudget::Holder& held : budget_.TakeOverflow(onScreen)) {
    if (PictureClient* holder = ClientOf(held.holder)) holder->PictureDropped(held.msg);
  }
  // Looked up again: a client may detach while it hears of a picture.
  if (PictureClient* asked = ClientOf(done.client)) asked->PictureFetchEnded();
}

}  // namespace zell
