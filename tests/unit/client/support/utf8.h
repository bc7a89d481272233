#pragma once
// Texts the tests spell out: source files are UTF-8, and the client builds
// without Qt's implicit conversions from char strings.
#include <QString>

namespace zelltest {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace zelltest
