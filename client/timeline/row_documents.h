#pragma once
// The text documents of rows: filled from a record's Markdown, and a few
// spare ones kept for the next rows, since making and destroying a document
// costs about as much as filling one. UI thread only.
#include <QColor>
#include <QFont>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "text/markdown.h"

namespace zell {

class RowDocuments {
 public:
  static constexpr std::size_t kSpareDocuments = 4;
  // The longest old text a spare document keeps until it is filled again.
  static constexpr int kKeptCharacters = 4096;

  // A document to fill: a spare one when there is one (it may still hold
  // an old row's text, which filling replaces). It is not laid out until
  // its width is set.
  std::unique_ptr<UntrustedTextDocument> Take();
  // Keeps `doc` for a next row, while fewer than kSpareDocuments are kept.
  void Give(std::unique_ptr<UntrustedTextDocument> doc);
  std::size_t Spares() const { return spares_.size(); }

  // Fills `doc` with `text`, not yet laid out.
  static void Fill(UntrustedTextDocument& doc, std::string_view text, const QFont& font, const HeadingSizes& headings,
                   const QColor& codeBackground);

 private:
  std::vector<std::unique_ptr<UntrustedTextDocument>> spares_;
};

}  // namespace zell
