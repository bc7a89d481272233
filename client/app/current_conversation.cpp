#include "app/current_conversation.h"

#include <QTabWidget>

#include "app/app_state.h"
#include "base/ui_thread.h"

namespace zell {

std::shared_ptr<MucTab> CurrentConversation(const AppState& state) {
  AssertUiThread();
  if (state.tabs == nullptr) return nullptr;
  return state.chatTabs.FindByScroller(state.tabs->currentWidget());
}

const Message* SelectedRecord(const AppState& state, const MucTab& tab) {
  // One selectedId serves every tab: it indexes whichever list is current.
  if (state.selectedId < 0 || static_cast<std::size_t>(state.selectedId) >= tab.Messages.size()) return nullptr;
  return &tab.Messages[static_cast<std::size_t>(state.selectedId)];
}

}  // namespace zell
