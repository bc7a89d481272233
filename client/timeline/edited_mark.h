#pragma once
// The dim "edited" mark of a corrected row: it sits on the author line,
// left of the sent time, and its tooltip tells when the row was edited.
// The author line keeps its own text and gives way to it. UI thread only.
#include <QRect>
#include <QString>

#include "conversation/records.h"

namespace zell {

inline constexpr const char* kEditedMark = "edited";

// The tooltip over the mark: the time of the last correction.
QString EditedTooltip(const Message& m);

// Where the mark `markWidth` wide is drawn for a row whose content ends at
// `right` (the time's left edge less the gap when there is a time), on an
// author line `line` tall at `top`; empty for a row never corrected.
QRect EditedMarkArea(const Message& m, int right, int top, int markWidth, int lineHeight);

}  // namespace zell
