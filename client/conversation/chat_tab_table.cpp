/*
 * Each access to the map takes the lock for itself; lookups return shared pointers, so a record
 * found stays alive after the lock is released.
 */
#include "conversation/chat_tab_table.h"

#include <QListView>

#include "conversation/records.h"

namespace zell {

std::shared_ptr<MucTab> ChatTabTable::Find(const std::string& key) const {
  xmpp::MutexLock lock(mu_);
  auto it = tabs_.find(key);
  return it == tabs_.end() ? nullptr : it->second;
}

bool ChatTabTable::Insert(const std::string& key, std::shared_ptr<MucTab> tab) {
  xmpp::MutexLock lock(mu_);
  return tabs_.emplace(key, std::move(tab)).second;
}

std::shared_ptr<MucTab> ChatTabTable::FindByScroller(const QWidget* content) const {
  // Without this check, a tab whose Scroller is null would match a null `content`.
  if (content == nullptr) return nullptr;
  xmpp::MutexLock lock(mu_);
  for (const auto& [key, tab] : tabs_) {
    if (tab->Scroller.data() == content) return tab;
  }
  return nullptr;
}

std::size_t ChatTabTable::Size() const {
  xmpp::MutexLock lock(mu_);
  return tabs_.size();
}

}  // namespace zell
