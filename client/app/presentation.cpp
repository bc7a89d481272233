/*
 * Adds a message to its tab on the UI thread, then updates the list and marks the tab. The two
 * entry points share Append and differ in the list update: one refreshes and scrolls at once, the
 * other leaves both to a later combined refresh.
 */
#include "app/presentation.h"

#include "app/app_state.h"
#include "app/tab_marks.h"
#include "base/ui_thread.h"
#include "conversation/room_edits.h"
#include "timeline/image_fetcher.h"
#include "timeline/message_list.h"

namespace zell {

namespace {

// Appends the record and starts its picture; the list is told by the caller.
void Append(const std::shared_ptr<MucTab>& tab, Message msg) {
  // Must come before the push: size() is still the index the row will get, and msg has not been
  // moved from.
  IndexRow(*tab, msg, tab->Messages.size());
  tab->Messages.push_back(std::move(msg));
  TakePendingReactions(*tab, tab->Messages.size() - 1, QDateTime::currentDateTimeUtc());
  donwloadImage(tab->Messages.size() - 1, tab);
}

}  // namespace

void PresentMessage(AppState& state, std::shared_ptr<MucTab> tab, Message msg, bool mentionsUser) {
  AssertUiThread();
  if (tab == nullptr) return;
  Append(tab, std::move(msg));
  RefreshMessageList(*tab);
  if (state.scrollDownOnNewMessage.load()) ScrollMessageListToBottom(*tab);
  MarkArrival(state, *tab, mentionsUser);
}

void PresentQueuedMessage(AppState& state, std::shared_ptr<MucTab> tab, Message msg, bool mentionsUser) {
  AssertUiThread();
  if (tab == nullptr) return;
  Append(tab, std::move(msg));
  RefreshMessageListSoon(*tab, state.scrollDownOnNewMessage.load());
  MarkArrival(state, *tab, mentionsUser);
}

}  // namespace zell
