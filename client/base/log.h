#pragma once
// The client's logging categories, for what the window does not show: a
// failed send or mark-as-read, a picture dropped on its way. Debug lines
// only, off unless asked for, so by default nothing new reaches standard
// error; turn them on with QT_LOGGING_RULES, for example
//   QT_LOGGING_RULES='zell.*.debug=true' zell
// The specified lines on standard output do not go through these.
#include <QLoggingCategory>

namespace zell {

Q_DECLARE_LOGGING_CATEGORY(lcClient)    // "zell.client": sends, markers, tasks
Q_DECLARE_LOGGING_CATEGORY(lcPictures)  // "zell.pictures": inline picture downloads

}  // namespace zell
