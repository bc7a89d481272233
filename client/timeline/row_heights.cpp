#include "timeline/row_heights.h"

#include <bit>

namespace zell {
namespace {

std::size_t LowBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

void RowHeights::Append(int height) {
  heights_.push_back(height);
  total_ += height;
  // The new node covers (n - lowbit(n), n]: this height plus the sums of
  // the nodes already standing for the rows below it in that range.
  const std::size_t n = heights_.size();
  std::int64_t sum = height;
  const std::size_t stop = n - LowBit(n);
  for (std::size_t i = n - 1; i > stop; i -= LowBit(i)) sum += tree_[i - 1];
  tree_.push_back(sum);
}

void RowHeights::Set(int row, int height) {
  const std::int64_t delta = static_cast<std::int64_t>(height) - heights_[Index(row)];
  if (delta == 0) return;
  heights_[Index(row)] = height;
  total_ += delta;
  for (std::size_t i = Index(row) + 1; i <= tree_.size(); i += LowBit(i)) tree_[i - 1] += delta;
}

void RowHeights::Clear() {
  heights_.clear();
  tree_.clear();
  total_ = 0;
}

std::int64_t RowHeights::Top(int row) const {
  std::int64_t sum = 0;
  for (std::size_t i = Index(row); i > 0; i -= LowBit(i)) sum += tree_[i - 1];
  return sum;
}

int RowHeights::RowAt(std::int64_t y) const {
  if (y < 0) return 0;
  // Descends the tree: the largest prefix of rows whose heights sum to at
  // most y; the row after it covers y.
  std::size_t at = 0;
  std::int64_t rest = y;
  for (std::size_t step = std::bit_floor(tree_.size()); step > 0; step >>= 1) {
    const std::size_t next = at + step;
    if (next <= tree_.size() && tree_[next - 1] <= rest) {
      at = next;
      rest -= tree_[next - 1];
    }
  }
  return static_cast<int>(at);
}

}  // namespace zell
