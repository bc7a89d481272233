/*
 * order_ owns the entries and index_ finds them by key. Splicing keeps list iterators valid, so
 * Shown reorders without updating index_.
 */
#include "pictures/picture_budget.h"

namespace zell {

void PictureBudget::Held(HolderId holder, std::size_t msg, qint64 bytes) {
  // Otherwise a replaced picture would be counted twice.
  Released(holder, msg);
  order_.push_front({{holder, msg}, bytes});
  index_[{holder, msg}] = order_.begin();
  bytes_ += bytes;
}

void PictureBudget::Released(HolderId holder, std::size_t msg) {
  auto it = index_.find({holder, msg});
  if (it == index_.end()) return;
  bytes_ -= it->second->bytes;
  order_.erase(it->second);
  index_.erase(it);
}

void PictureBudget::Shown(HolderId holder, std::size_t msg) {
  auto it = index_.find({holder, msg});
  if (it == index_.end()) return;
  order_.splice(order_.begin(), order_, it->second);
}

std::vector<PictureBudget::Holder> PictureBudget::TakeOverflow(const std::function<bool(const Holder& item)>& onScreen) {
  std::vector<Holder> out;
  for (auto it = order_.end(); bytes_ > limit_ && it != order_.begin();) {
    --it;
    const Holder item{it->key.first, it->key.second};
    if (onScreen(item)) continue;
    out.push_back(item);
    bytes_ -= it->bytes;
    index_.erase(it->key);
    // The walk goes from the back towards the front. With limit 100 and sizes 60, 50, 30 from the
    // front, it drops 30, then 50, and stops at 60.
    it = order_.erase(it);
  }
  return out;
}

}  // namespace zell
