#pragma once
// The fonts, sizes and colours rows are drawn with, read from the list view
// once per layout rather than per row, and read again only when what they
// come from (the view's font and style, the application palette) changed.
// UI thread only.
#include <QColor>
#include <QFont>
#include <QtGlobal>
#include <optional>
#include <string_view>

class QListView;
class QStyle;

namespace zell {

class RowStyle {
 public:
  struct Values {
    QFont text;
    QFont author;
    int spacing = 6;
    int authorHeight = 0;
    int lineSpacing = 0;
    int averageCharWidth = 1;
    QColor link;  // parsed documents keep the link colour they were made with
    QColor codeBackground;  // and the background of their code blocks
  };
  // What reading the view again changed.
  struct Change {
    bool source = false;   // what the style is read from: shaped lines go
    bool colours = false;  // the documents' colours: text layouts go
    bool metrics = false;  // fonts or spacing: every height goes
  };

  Change Read(const QListView& view);
  const Values& Get() const { return values_; }

  // A guess at the height of `text` laid out `width` wide, from its length
  // and line breaks, without layout.
  int EstimateTextHeight(std::string_view text, int width) const;

 private:
  // What the style is read from; unchanged, reading it again (on every
  // layout of the list) would find the same.
  struct Source {
    QFont font;
    qint64 palette = 0;
    const QStyle* style = nullptr;
    bool operator==(const Source&) const = default;
  };
  std::optional<Source> readFrom_;
  Values values_;
};

}  // namespace zell
