#pragma once
// The one conversion of the program's UTF-8 text to Qt's.
#include <QString>
#include <string>

namespace zell {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace zell
