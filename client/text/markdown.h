#pragma once
// Message text rendered from Markdown (CommonMark) into a text document.
// The text is untrusted: raw HTML stays visible as text, and nothing the
// text names is ever loaded (no file, device or network access).
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocument>

namespace zell {

// A text document whose resource loader returns an empty placeholder for
// every address, so an image in the text can never pull in a file or a
// network resource. UI thread (like every QTextDocument).
class UntrustedTextDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// How far each level of quoting indents its lines, in pixels: room for a
// bar at their left.
inline constexpr int kQuoteIndent = 14;

// Pixel sizes of headings: level 1 and the levels below it.
struct HeadingSizes {
  int heading = 18;
  int subHeading = 18;
};
// The sizes the client's theme asks for.
HeadingSizes ThemeHeadingSizes();

// Replaces the content of `doc` with `markdown` parsed as CommonMark without
// HTML. Links become hyperlinks; an image becomes its address as plain text;
// headings take the given pixel sizes; quotes end at the first line that
// does not start with '>' (line_breaks.h) and indent by kQuoteIndent a
// level.
// Code blocks wrap, on `codeBackground` when it is valid.
// A long or dense text is read only as far as the reader's budget goes
// (markdown_budget.h); the rest is shown as it stands, in one plain
// paragraph. A text without Markdown syntax (simple_text.h) skips the
// reader and is built directly into the same document.
void SetUntrustedMarkdown(QTextDocument& doc, const QString& markdown, const HeadingSizes& headings,
                          const QColor& codeBackground = QColor());
// The same, always through the reader (within its budget).
void ReadUntrustedMarkdown(QTextDocument& doc, const QString& markdown, const HeadingSizes& headings,
                           const QColor& codeBackground = QColor());

}  // namespace zell
