#include "app/tabs.h"

#include <QTabWidget>
#include <memory>

#include "app/app_state.h"
#include "app/tab_marks.h"
#include "timeline/message_list.h"
#include "timeline/occupant_pane.h"

namespace zell {

void addChatTab(AppState& state, bool isMuc, const xmpp::Jid& chatJid, const std::string& nick) {
  const std::string key = ChatTabKey(chatJid);
  if (state.chatTabs.Find(key) != nullptr) return;

  auto tabData = std::make_shared<MucTab>();
  tabData->Jid = chatJid;
  tabData->Nick = nick;
  tabData->isMuc = isMuc;
  std::unique_ptr<MessageListView> content(CreateMessageList(state.pictures, *tabData));
  // Deselection changes nothing: selectedId keeps the last selected row.
  QObject::connect(content.get(), &MessageListView::rowSelected, content.get(),
                   [&state](int row) { state.selectedId = row; });
  tabData->Scroller = content.get();
  MucTab& record = *tabData;  // kept alive by the table from here on
  // Only the UI thread inserts, so the key is still free here.
  if (!state.chatTabs.Insert(key, std::move(tabData))) return;
  // Appending keeps the current index, so the selected tab stays selected.
  MessageListView* list = content.get();
  state.tabs->addTab(content.release(), QString::fromStdString(chatJid.Local()));
  if (isMuc) AttachOccupantPane(*state.tabs, *list, record, state.occupantPane);
  ShowAddressesOfLabelTwins(state);
}

void AddConfiguredRoomTabs(AppState& state, const sdk::LoginInfo& login) {
  for (const std::string& mucJidStr : login.MucsToJoin) {
    auto mucJid = xmpp::Jid::Parse(mucJidStr);
    if (!mucJid) continue;
    addChatTab(state, true, *mucJid, login.DisplayName);
  }
}

}  // namespace zell
