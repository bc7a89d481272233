#include "timeline/row_documents.h"

#include <QString>
#include <QTextCursor>
#include <QTextOption>
#include <utility>

#include "text/long_rows.h"

namespace zell {

std::unique_ptr<UntrustedTextDocument> RowDocuments::Take() {
  if (spares_.empty()) {
    auto doc = std::make_unique<UntrustedTextDocument>();
    doc->setUndoRedoEnabled(false);  // never edited: nothing to undo
    // Laid out only once its row's width is set, not also while filled.
    doc->setPageSize(QSizeF(0, 0));
    return doc;
  }
  std::unique_ptr<UntrustedTextDocument> doc = std::move(spares_.back());
  spares_.pop_back();
  return doc;
}

void RowDocuments::Give(std::unique_ptr<UntrustedTextDocument> doc) {
  if (doc == nullptr || spares_.size() >= kSpareDocuments) return;
  // Without a page size its layout does nothing, neither now nor while
  // the document is filled again; it lays out once the row's width is set.
  // A short old text stays until then: filling replaces it, and emptying
  // it here as well would cost a second clear. A long one (an expanded
  // message) is let go now.
  doc->setPageSize(QSizeF(0, 0));
  if (doc->characterCount() > kKeptCharacters) doc->clear();
  spares_.push_back(std::move(doc));
}

void RowDocuments::Fill(UntrustedTextDocument& doc, std::string_view text, const QFont& font,
                        const HeadingSizes& headings, const QColor& codeBackground) {
  // Setting the font marks the whole document for layout again, even
  // when it is the one the document already has.
  if (doc.defaultFont() != font) doc.setDefaultFont(font);
  {
    // Qt's Markdown reader inserts every span of a paragraph (each link,
    // each marked word) with a cursor that, outside an edit block, looks
    // up its line in the paragraph's layout, itemizing the paragraph so
    // far: time in the square of the spans. Within one block the layout
    // waits for the end, and is made once.
    QTextCursor batch(&doc);
    batch.beginEditBlock();
    SetUntrustedMarkdown(doc, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), headings,
                         codeBackground);
    batch.endEditBlock();
  }
  if (HasOverlongWord(doc)) {
    QTextOption wrapping = doc.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WrapAnywhere);
    doc.setDefaultTextOption(wrapping);
  }
  // Set once the text is in: the margin lives in the root frame, which
  // filling the document makes anew.
  doc.setDocumentMargin(0);
}

}  // namespace zell
