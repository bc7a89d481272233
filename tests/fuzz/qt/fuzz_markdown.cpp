// Fuzzes the Markdown rendering of a received message, offscreen: the text
// becomes a document the way a message row makes it, which is then laid out
// and painted. Nothing may crash, and nothing the text names is loaded. A
// text built without the Markdown reader (simple_text.h) must come out as
// the reader makes it.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>

#include "text/markdown.h"
#include "text/markdown_budget.h"
#include "text/simple_text.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Lives until the process ends: destroyed among the exit handlers, after
  // Qt's own statics, it would crash.
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  zell::UntrustedTextDocument doc;
  zell::SetUntrustedMarkdown(doc, text, zell::HeadingSizes{});
  // The part the reader's budget allows is what a row builds directly.
  if (zell::ReadSimpleText(QStringView(text).first(zell::ReaderPrefixLength(text)))) {
    zell::UntrustedTextDocument read;
    zell::ReadUntrustedMarkdown(read, text, zell::HeadingSizes{});
    if (read.toHtml() != doc.toHtml()) std::abort();
  }
  doc.setTextWidth(320);
  QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  doc.drawContents(&painter, QRectF(0, 0, 320, 200));
  return 0;
}
