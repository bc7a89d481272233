#pragma once
// A map from row to value that keeps only the most recently used entries:
// the caches of the rows shown lately (text layouts, scaled pictures).
// UI thread only, like the list it serves.
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace zell {

template <class Value>
class RecentRows {
 public:
  Value* Find(int row) {
    auto it = index_.find(row);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }
  Value& Put(int row, Value value) {
    Erase(row);
    order_.emplace_front(row, std::move(value));
    index_[row] = order_.begin();
    return order_.front().second;
  }
  void Erase(int row) {
    auto it = index_.find(row);
    if (it == index_.end()) return;
    order_.erase(it->second);
    index_.erase(it);
  }
  // Drops least recently used entries while `tooMany` says so.
  template <class TooMany>
  void Trim(TooMany tooMany) {
    while (!order_.empty() && tooMany(order_.size())) {
      onEvict_(order_.back().second);
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }
  void OnEvict(std::function<void(Value&)> f) { onEvict_ = std::move(f); }
  // Drops every entry, without telling of them.
  void Clear() {
    order_.clear();
    index_.clear();
  }
  std::size_t Size() const { return order_.size(); }

 private:
  std::list<std::pair<int, Value>> order_;
  std::unordered_map<int, typename std::list<std::pair<int, Value>>::iterator> index_;
  std::function<void(Value&)> onEvict_ = [](Value&) {};
};

}  // namespace zell
