#include "pictures/picture_budget.h"

namespace zell {

void PictureBudget::Held(const std::shared_ptr<MucTab>& tab, std::size_t msg, qint64 bytes) {
  Released(tab.get(), msg);
  order_.push_front({{tab.get(), msg}, tab, bytes});
  index_[{tab.get(), msg}] = order_.begin();
  bytes_ += bytes;
}

void PictureBudget::Released(const MucTab* tab, std::size_t msg) {
  auto it = index_.find({tab, msg});
  if (it == index_.end()) return;
  bytes_ -= it->second->bytes;
  order_.erase(it->second);
  index_.erase(it);
}

void PictureBudget::Shown(const MucTab* tab, std::size_t msg) {
  auto it = index_.find({tab, msg});
  if (it == index_.end()) return;
  order_.splice(order_.begin(), order_, it->second);
}

std::vector<PictureBudget::Holder> PictureBudget::TakeOverflow(
    const std::function<bool(const MucTab& tab, std::size_t msg)>& onScreen) {
  std::vector<Holder> out;
  for (auto it = order_.end(); bytes_ > limit_ && it != order_.begin();) {
    --it;
    std::shared_ptr<MucTab> tab = it->tab.lock();
    if (tab != nullptr && onScreen(*tab, it->key.second)) continue;
    if (tab != nullptr) out.push_back({std::move(tab), it->key.second});
    bytes_ -= it->bytes;
    index_.erase(it->key);
    it = order_.erase(it);
  }
  return out;
}

}  // namespace zell
