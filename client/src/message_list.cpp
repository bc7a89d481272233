#include "message_list.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include "app_state.h"
#include "tabs.h"

namespace zell {
namespace {

// Row count and row text straight from the tab's records. Records are only
// ever appended, so a refresh is a reset of the row count.
class MessageListModel final : public QAbstractListModel {
 public:
  MessageListModel(MucTab& tab, QObject* parent) : QAbstractListModel(parent), tab_(tab) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(tab_.Messages.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount({})) return {};
    if (role != Qt::DisplayRole) return {};
    const Message& m = tab_.Messages[static_cast<std::size_t>(index.row())];
    return QString::fromStdString(m.Author + "\n" + m.Content);
  }

  void Refresh() {
    beginResetModel();
    endResetModel();
  }

 private:
  MucTab& tab_;
};

}  // namespace

QListView* CreateMessageList(AppState& state, MucTab& tab) {
  auto* view = new QListView;
  view->setObjectName(QStringLiteral("messageList"));
  view->setModel(new MessageListModel(tab, view));
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setWordWrap(true);
  // Deselection changes nothing: selectedId keeps the last selected row.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                   [&state](const QModelIndex& current) {
                     if (current.isValid()) state.selectedId = current.row();
                   });
  return view;
}

void RefreshMessageList(MucTab& tab) {
  if (tab.Scroller == nullptr) return;
  if (auto* model = dynamic_cast<MessageListModel*>(tab.Scroller->model())) model->Refresh();
}

void ScrollMessageListToBottom(MucTab& tab) {
  if (tab.Scroller != nullptr) tab.Scroller->scrollToBottom();
}

}  // namespace zell
