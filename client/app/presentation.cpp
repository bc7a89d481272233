#include "app/presentation.h"

#include "app/app_state.h"
#include "pictures/image_download.h"
#include "conversation/message_list.h"
#include "conversation/tab_marks.h"

namespace zell {

void PresentMessage(AppState& state, std::shared_ptr<MucTab> tab, Message msg, bool mentionsUser) {
  if (tab == nullptr) return;
  tab->Messages.push_back(std::move(msg));
  donwloadImage(tab->Messages.size() - 1, tab);
  RefreshMessageList(*tab);
  if (state.scrollDownOnNewMessage.load()) ScrollMessageListToBottom(*tab);
  MarkArrival(state, *tab, mentionsUser);
}

void PresentQueuedMessage(AppState& state, std::shared_ptr<MucTab> tab, Message msg, bool mentionsUser) {
  if (tab == nullptr) return;
  tab->Messages.push_back(std::move(msg));
  donwloadImage(tab->Messages.size() - 1, tab);
  RefreshMessageListSoon(*tab, state.scrollDownOnNewMessage.load());
  MarkArrival(state, *tab, mentionsUser);
}

}  // namespace zell
