#pragma once
// chatTabs: the conversations by address text, behind the tab-table lock.
// Inserted on the UI thread, looked up from the UI thread and the connection
// task. The lock is held only for one lookup, walk or insertion, never while
// a handler, a dialog or a network call runs.
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xmpp/thread_annotations.h"

namespace zell {

struct MucTab;

class ChatTabTable {
 public:
  // The record under `key`, or nullptr.
  std::shared_ptr<MucTab> Find(const std::string& key) const;
  // Enters `tab` under `key`; false (and no change) when the key is taken.
  bool Insert(const std::string& key, std::shared_ptr<MucTab> tab);
  // The record whose Scroller is `content`, or nullptr. UI thread (reads
  // Scroller).
  std::shared_ptr<MucTab> FindByScroller(const QWidget* content) const;
  std::size_t Size() const;

 private:
  mutable xmpp::Mutex mu_;  // the tab-table lock
  std::map<std::string, std::shared_ptr<MucTab>> tabs_ GUARDED_BY(mu_);
};

}  // namespace zell
