#pragma once
// Following the end of a list: once asked to, the last row is kept fully in
// view through every later layout (rows growing as their pictures arrive, a
// new width, the list shown again) until the user scrolls or rows come
// without a new request. UI thread only.
#include <functional>
#include <utility>

namespace zell {

class EndFollower {
 public:
  struct Hooks {
    // Whether the list shows: a hidden list follows once it is shown.
    std::function<bool()> visible;
    // Makes the heights of the rows that fill the viewport from the end
    // exact; true when one changed.
    std::function<bool()> measureEnd;
    // Lays the rows out with the heights measured.
    std::function<void()> layOut;
    // Scrolls to the end; may end in Keep again (a pending layout).
    std::function<void()> toEnd;
  };
  explicit EndFollower(Hooks hooks) : hooks_(std::move(hooks)) {}

  void Follow() { following_ = true; }
  void Stop() { following_ = false; }
  bool Following() const { return following_; }
  // Whether Keep runs now (its scrolling is not the user's).
  bool Keeping() const { return keeping_; }

  // Keeps the last row in view while following: measures, lays out and
  // scrolls until nothing moves (a few rounds at most). Called again from
  // within, it only asks this run for another round.
  void Keep();

 private:
  static constexpr int kRounds = 8;
  Hooks hooks_;
  bool following_ = false;
  bool keeping_ = false;
  bool keepAgain_ = false;
};

}  // namespace zell
