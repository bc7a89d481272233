// What one hostile message body costs the UI thread: the row's document
// made from the body's Markdown (the way the message list makes it) and
// laid out at a typical row width, for bodies shaped to make a Markdown
// reader or a text layout work hard, at 64 KB and 512 KB (the server's
// stanza limit). Every row should stay within 50 ms.
//
//   markdown/<shape>/<bytes>   median wall time of making and laying out
//                              one row's document, in ms (median_ms), and
//                              of its two parts: the document made from
//                              the Markdown (document_ms) and its layout
//                              at the row's width (layout_ms)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "text/markdown.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

namespace {

// The width of a row's text in a window of ordinary size.
constexpr int kRowWidth = 640;

// A body of at least `bytes` bytes: `unit` repeated.
std::string Repeat(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// A body of lines made by `line(i)`, `bytes` long at least.
std::string Lines(const std::function<std::string(int)>& line, std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) out += line(i) + "\n";
  return out;
}

std::string Mixed(std::size_t bytes) {
  return Lines(
      [](int i) {
        switch (i % 8) {
          case 0:
            return std::string("# heading ") + std::to_string(i);
          case 1:
            return std::string("some *emphasis* and **strong** and `code` here");
          case 2:
            return std::string("- a list item with [a link](https://a.example/") + std::to_string(i) + ")";
          case 3:
            return std::string("> a quote with &amp; an entity and <https://a.example/q>");
          case 4:
            return std::string("1. numbered ~~struck~~ \\*escaped\\*");
          case 5:
            return std::string("| a | b |");
          case 6:
            return std::string("```");
          default:
            return std::string("");
        }
      },
      bytes);
}

struct Shape {
  std::string name;
  std::function<std::string(std::size_t)> make;
};

std::vector<Shape> Shapes() {
  return {
      {"star_a", [](std::size_t n) { return Repeat("*a", n); }},
      {"code_spans", [](std::size_t n) { return Repeat("`a` b ", n); }},
      {"strong_runs", [](std::size_t n) { return Repeat("**a**", n); }},
      {"underscores", [](std::size_t n) { return Repeat("_a", n); }},
      {"strike", [](std::size_t n) { return Repeat("~~a~~", n); }},
      {"autolinks", [](std::size_t n) { return Repeat("<https://a.example/x>", n); }},
      {"links", [](std::size_t n) { return Repeat("[a](b)", n); }},
      {"open_brackets", [](std::size_t n) { return Repeat("[a", n); }},
      {"entities", [](std::size_t n) { return Repeat("&amp;", n); }},
      {"escapes", [](std::size_t n) { return Repeat("\\*", n); }},
      {"list_items", [](std::size_t n) { return Lines([](int) { return std::string("- x"); }, n); }},
      {"nested_lists",
       [](std::size_t n) {
         return Lines([](int i) { return std::string(static_cast<std::size_t>(i % 40) * 2, ' ') + "- x"; },
                      n);
       }},
      {"lists_in_lists", [](std::size_t n) { return Repeat("1. + ", n); }},
      {"nested_items", [](std::size_t n) { return Lines([](int) { return std::string("1. + - * x"); }, n); }},
      {"quoted_lists", [](std::size_t n) { return Lines([](int) { return std::string("> - `a` x"); }, n); }},
      {"short_paragraphs", [](std::size_t n) { return Repeat("`a` *b* [c](d)\n\n", n); }},
      {"headings", [](std::size_t n) { return Lines([](int) { return std::string("# x"); }, n); }},
      {"quotes", [](std::size_t n) { return Lines([](int) { return std::string("> x"); }, n); }},
      {"nested_quotes",
       [](std::size_t n) {
         return Lines([](int i) { return std::string(static_cast<std::size_t>(i % 50) + 1, '>') + " x"; }, n);
       }},
      {"deep_quote", [](std::size_t n) { return std::string(n, '>') + " x"; }},
      {"deep_quote_lines",
       [](std::size_t n) { return Lines([](int) { return std::string(1000, '>') + " *x* y"; }, n); }},
      {"tables",
       [](std::size_t n) {
         return "| a | b |\n|---|---|\n" + Lines([](int) { return std::string("| x | y |"); }, n);
       }},
      {"pipes", [](std::size_t n) { return "a|b\n-|-\n" + Repeat("|", n); }},
      {"code_block",
       [](std::size_t n) { return "```\n" + Lines([](int) { return std::string("x = 1;"); }, n); }},
      {"plain_lines",
       [](std::size_t n) { return Lines([](int) { return std::string("just a line of text"); }, n); }},
      {"simple_words", [](std::size_t n) { return Repeat("word **bold** *it* `c` ", n); }},
      // Lines the reader is not needed for (simple_text.h): built directly.
      {"simple_lines",
       [](std::size_t n) {
         std::string lines = Lines([](int) { return std::string("a **b** *c* `d` e"); }, n);
         lines.pop_back();
         return lines;
       }},
      {"mixed", [](std::size_t n) { return Mixed(n); }},
  };
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void MakeRow(benchmark::State& st, const QString& body, const QFont& font,
             const zell::HeadingSizes& headings) {
  std::vector<double> total, made, laidOut;
  for (auto _ : st) {
    QElapsedTimer timer;
    timer.start();
    zell::UntrustedTextDocument doc;
    doc.setUndoRedoEnabled(false);
    doc.setDefaultFont(font);
    zell::SetUntrustedMarkdown(doc, body, headings, QColor(40, 40, 40));
    doc.setDocumentMargin(0);
    made.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    doc.setTextWidth(kRowWidth);
    benchmark::DoNotOptimize(doc.size().height());
    total.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    laidOut.push_back(total.back() - made.back());
    st.SetIterationTime(total.back() / 1e3);
  }
  st.counters["median_ms"] = Median(total);
  st.counters["document_ms"] = Median(made);
  st.counters["layout_ms"] = Median(laidOut);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zell::ApplyTheme(app, zell::myTheme{}, zell::ThemeVariant::Dark);
  benchmark::Initialize(&argc, argv);

  const QFont font = QApplication::font();
  const zell::HeadingSizes headings = zell::ThemeHeadingSizes();
  for (const Shape& shape : Shapes()) {
    for (std::size_t bytes : {64u * 1024, 512u * 1024}) {
      const QString body = QString::fromStdString(shape.make(bytes));
      benchmark::RegisterBenchmark(
          ("markdown/" + shape.name + "/" + std::to_string(bytes)).c_str(),
          [body, font, headings](benchmark::State& st) { MakeRow(st, body, font, headings); })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(5);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
