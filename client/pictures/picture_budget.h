#pragma once
// The decoded pictures held by the whole process, in the order they were
// last shown, with a bound on their bytes. A picture is named by an opaque
// key: its holder (one per picture client, image_download.h) and the item
// of that holder. Beyond the bound the pictures shown least recently are
// given back (their holders drop them and fetch them again when shown),
// passing over those on screen, so the pictures held stay under the bound
// plus what is on screen. UI thread only.
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include <QtGlobal>

namespace zell {

class PictureBudget {
 public:
  using HolderId = quint64;
  struct Holder {
    HolderId holder;
    std::size_t msg;
  };

  void SetLimit(qint64 bytes) { limit_ = bytes; }
  // Item `msg` of `holder` now holds a picture of `bytes` (replacing what it
  // held before).
  void Held(HolderId holder, std::size_t msg, qint64 bytes);
  // Item `msg` of `holder` holds no picture any more.
  void Released(HolderId holder, std::size_t msg);
  // The item's picture was painted.
  void Shown(HolderId holder, std::size_t msg);
  // The items whose pictures go to get back under the bound, least
  // recently shown first, none for which `onScreen` holds; they are no
  // longer counted.
  std::vector<Holder> TakeOverflow(const std::function<bool(const Holder& item)>& onScreen);

  qint64 Bytes() const { return bytes_; }

 private:
  using Key = std::pair<HolderId, std::size_t>;
  struct Entry {
    Key key;
    qint64 bytes;
  };

  qint64 limit_ = 0;
  qint64 bytes_ = 0;
  std::list<Entry> order_;  // most recently shown first
  std::map<Key, std::list<Entry>::iterator> index_;
};

}  // namespace zell
