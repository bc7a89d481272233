#pragma once
// The reactions of a row drawn as small chips on one line under it: each
// chip the reaction and its count, its tooltip who reacted so. UI thread
// only.
#include <QFont>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

#include "conversation/records.h"

class QPainter;

namespace zell {

inline bool HasChips(const Message& m) { return m.More.Get().Reactions && !m.More.Get().Reactions->Empty(); }

// What a chip says: the reaction and its count.
QString ChipText(const RowReactions::Chip& chip);

// The height of the chips' line for `font`.
int ChipsHeight(const QFont& font);

// Where each chip of `m` is drawn on a line starting at `origin` and at
// most `width` wide (chips that do not fit are left out), in chip order.
std::vector<QRect> ChipRects(const Message& m, const QFont& font, QPoint origin, int width);

void DrawChips(QPainter& painter, const Message& m, const QFont& font, const QPalette& palette, QPoint origin,
               int width);

// Who reacted with the chip at `at`; empty when no chip is there.
QString ChipTooltip(const Message& m, const QFont& font, QPoint origin, int width, QPoint at);

}  // namespace zell
