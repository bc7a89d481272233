#pragma once
// The time a row shows, as text. The last time shaped and the second it
// was read for are kept: rows of a busy room come many a second, and
// turning a time into local time is costly. The row shows no seconds'
// fraction, so one second reads the same. UI thread only.
#include <QString>
#include <QtGlobal>

namespace zell {

struct Message;

class ShownTime {
 public:
  // The record's time as its row shows it; empty when it has none.
  QString Text(const Message& record);

 private:
  qint64 second_ = -1;
  QString locale_;
  QString text_;
};

}  // namespace zell
