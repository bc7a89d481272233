#pragma once
// The decoded pictures held by the records of the whole process, in the
// order they were last shown, with a bound on their bytes. Beyond the bound
// the pictures shown least recently are given back (their records drop
// them and fetch them again when shown), passing over those on screen, so
// the pictures held stay under the bound plus what is on screen. UI thread
// only.
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <functional>
#include <utility>
#include <vector>

#include <QtGlobal>

namespace zell {

struct MucTab;

class PictureBudget {
 public:
  struct Holder {
    std::shared_ptr<MucTab> tab;
    std::size_t msg;
  };

  void SetLimit(qint64 bytes) { limit_ = bytes; }
  // Record `msg` of `tab` now holds a picture of `bytes` (replacing what it
  // held before).
  void Held(const std::shared_ptr<MucTab>& tab, std::size_t msg, qint64 bytes);
  // Record `msg` of `tab` holds no picture any more.
  void Released(const MucTab* tab, std::size_t msg);
  // The record's picture was painted.
  void Shown(const MucTab* tab, std::size_t msg);
  // The records whose pictures go to get back under the bound, least
  // recently shown first, none for which `onScreen` holds; they are no
  // longer counted.
  std::vector<Holder> TakeOverflow(const std::function<bool(const MucTab& tab, std::size_t msg)>& onScreen);

  qint64 Bytes() const { return bytes_; }

 private:
  using Key = std::pair<const MucTab*, std::size_t>;
  struct Entry {
    Key key;
    std::weak_ptr<MucTab> tab;
    qint64 bytes;
  };

  qint64 limit_ = 0;
  qint64 bytes_ = 0;
  std::list<Entry> order_;  // most recently shown first
  std::map<Key, std::list<Entry>::iterator> index_;
};

}  // namespace zell
