#pragma once
// The heights of a list's rows and where each row starts, kept so that
// appending a row, changing one row's height and finding the row at a
// position all cost O(log n) instead of a walk over every row. A Fenwick
// tree over the heights. Owned by its list view, UI thread only.
#include <cstdint>
#include <vector>

namespace zell {

class RowHeights {
 public:
  int Count() const { return static_cast<int>(heights_.size()); }
  int Height(int row) const { return heights_[Index(row)]; }
  std::int64_t Total() const { return total_; }

  void Append(int height);
  void Set(int row, int height);
  void Clear();

  // The sum of the heights of the rows before `row` (0 ≤ row ≤ Count()).
  std::int64_t Top(int row) const;
  // The row that covers `y` (0 ≤ y < Total()); Count() when y is past the
  // end, 0 when y is negative.
  int RowAt(std::int64_t y) const;

 private:
  static std::size_t Index(int row) { return static_cast<std::size_t>(row); }

  std::vector<int> heights_;
  std::vector<std::int64_t> tree_;  // tree_[i - 1] sums rows (i - lowbit(i), i]
  std::int64_t total_ = 0;
};

}  // namespace zell
