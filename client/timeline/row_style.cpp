/*
 * Reads fonts, sizes and colours from the view and reports which kinds changed, so that the caller
 * drops no more than it must. EstimateTextHeight() works on the values of the last Read(), which
 * therefore has to come first.
 */
#include "timeline/row_style.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QListView>
#include <QStyle>
#include <algorithm>
#include <cstring>

#include "theme/theme.h"
#include "theme/theme_apply.h"

namespace zell {

RowStyle::Change RowStyle::Read(const QListView& view) {
  const Source source{view.font(), QGuiApplication::palette().cacheKey(), view.style()};
  // On the first call `readFrom_` is empty and equals no source, so the values are read.
  if (readFrom_ == source) return {};
  readFrom_ = source;
  Values next;
  next.text = view.font();
  next.author = next.text;
  next.author.setBold(true);
  const int spacing = view.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &view);
  // A style may answer with a negative number when it has no single spacing; 6 stands in then.
  next.spacing = spacing >= 0 ? spacing : 6;
  next.authorHeight = QFontMetrics(next.author).height();
  const QFontMetrics text(next.text);
  next.lineSpacing = text.lineSpacing();
  next.averageCharWidth = std::max(1, text.averageCharWidth());
  next.link = QGuiApplication::palette().color(QPalette::Link);
  // Surface0 of the variant the palette shows.
  next.codeBackground =
      myTheme().Color(QStringLiteral("headerBackground"), VariantOfPalette(QGuiApplication::palette()));
  Change change{.source = true};
  change.colours = next.link != values_.link || next.codeBackground != values_.codeBackground;
  change.metrics = next.text != values_.text || next.spacing != values_.spacing ||
                   next.authorHeight != values_.authorHeight;
  values_ = next;
  return change;
}

// Counts bytes, not characters. At width 200 and 8 per character a line holds 25, so a 60 byte
// paragraph counts (60 + 24) / 25 = 3 lines. Empty text and the end after a last line break count
// one line each.
int RowStyle::EstimateTextHeight(std::string_view text, int width) const {
  const int perLine = std::max(1, width / values_.averageCharWidth);
  int lines = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    lines += std::max<int>(1, static_cast<int>((end - start + static_cast<std::size_t>(perLine) - 1) /
                                               static_cast<std::size_t>(perLine)));
    start = end + 1;
  }
  return lines * values_.lineSpacing;
}

}  // namespace zell
