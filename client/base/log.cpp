#include "base/log.h"

namespace zell {

// Info and above on by default, debug off: the lines are all qCDebug.
Q_LOGGING_CATEGORY(lcClient, "zell.client", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPictures, "zell.pictures", QtInfoMsg)

}  // namespace zell
