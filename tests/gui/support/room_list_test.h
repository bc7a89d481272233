#pragma once
// A base for Qt Test classes that look at one room's list in the themed
// window: a fresh window and room for every test function (init/cleanup),
// the list, a row's rectangle, rows put in as presenting them does, and the
// tooltip the list shows for a point. UI thread only.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

#include "conversation/records.h"
#include "support/themed_window.h"
#include "timeline/message_list.h"

namespace zelltest {

class RoomListTest : public QObject {
  Q_OBJECT

 protected:
  zell::MessageListView& View();
  QRect RowRect(int row);
  // Appends `rows` to the room, indexed by their ids, and lets the list
  // show them.
  void Show(std::vector<zell::Message> rows);
  QString TooltipAt(QPoint at);

  std::unique_ptr<ThemedWindow> state_;
  std::shared_ptr<zell::MucTab> tab_;

 private Q_SLOTS:
  void init();
  void cleanup();
};

}  // namespace zelltest
