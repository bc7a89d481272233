// What one hostile message costs the UI thread, with the real widgets on
// the offscreen platform: a table of bodies a room occupant can send (each
// at 64 KB and 512 KB, about the stanza limit), each presented as the
// newest row of a followed room.
//
//   present_ms   the UI thread's CPU time to present the row: the record
//                appended, its document built, laid out and painted
//   hover_ms     the pointer moved over the row's text (link lookup, cursor)
//   repaint_ms   the viewport painted again, as after a key press
//   expand_ms    "show the whole message" pressed on a row that shows only
//                its beginning (0 for a row shown whole), once: the whole
//                message laid out and painted
//
// Each figure is the median of the iterations. Bodies with links go
// through the link pass first, as the inbound handler runs it (on the
// connection task, so it is not counted here). To add a shape, add a row to
// Shapes() below.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/presentation.h"
#include "app/tabs.h"
#include "text/link_pass.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU time of the calling thread: what the UI thread itself spent.
qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

template <class Step>
double CpuMs(Step step) {
  const qint64 before = ThreadCpuNs();
  step();
  return static_cast<double>(ThreadCpuNs() - before) / 1e6;
}

// `unit` repeated, separated by `separator`, to at most `bytes` bytes.
std::string Repeated(std::size_t bytes, const std::function<std::string(std::size_t)>& unit,
                     const std::string& separator = " ") {
  std::string out;
  for (std::size_t i = 0;; ++i) {
    std::string next = (i ? separator : std::string()) + unit(i);
    if (out.size() + next.size() > bytes) break;
    out += next;
  }
  return out;
}

struct Shape {
  const char* name;
  std::function<std::string(std::size_t bytes)> body;
  // False where expanding the whole body would take minutes (the figure is
  // then left at 0).
  bool expand = true;
};

std::vector<Shape> Shapes() {
  return {
      // At 512 KB some 20,000 links, each its own Markdown link after the
      // link pass.
      {"links", [](std::size_t bytes) {
         return Repeated(bytes, [](std::size_t i) { return "https://example.org/p/" + std::to_string(i); });
       }},
      // Picture links stay plain text; the last one is the row's picture.
      {"picture_links", [](std::size_t bytes) {
         return Repeated(bytes, [](std::size_t i) { return "https://example.org/p/" + std::to_string(i) + ".png"; });
       }},
      {"word", [](std::size_t bytes) { return std::string(bytes, 'a'); }},
      {"long_link", [](std::size_t bytes) { return "https://example.org/" + std::string(bytes - 20, 'a'); }},
      // A very long message of ordinary words and lines.
      {"prose", [](std::size_t bytes) {
         return Repeated(bytes, [](std::size_t i) { return i % 12 == 11 ? std::string("line\nnext") : "word"; });
       }},
      {"short_lines", [](std::size_t bytes) { return Repeated(bytes, [](std::size_t) { return "x"; }, "\n"); }},
      // Markdown shapes: spans, blocks and entities the reader is slow on.
      // More go here.
      {"stars", [](std::size_t bytes) { return Repeated(bytes, [](std::size_t) { return "*a"; }, ""); }},
      {"code_spans", [](std::size_t bytes) { return Repeated(bytes, [](std::size_t) { return "`a` b"; }); }},
      // Qt's reader takes time in the square of a list's items: 5.7 s to
      // expand at 64 KB.
      {"list_items", [](std::size_t bytes) { return Repeated(bytes, [](std::size_t) { return "- x"; }, "\n"); },
       false},
      {"entities", [](std::size_t bytes) { return Repeated(bytes, [](std::size_t) { return "&amp;"; }); }},
      {"autolinks", [](std::size_t bytes) {
         return Repeated(bytes, [](std::size_t i) { return "<https://example.org/" + std::to_string(i) + ">"; });
       }},
  };
}

struct Bed {
  zell::AppState state;
  std::shared_ptr<zell::MucTab> tab;
  zell::MessageListView* view = nullptr;

  Bed() {
    state.w = std::make_unique<QMainWindow>();
    state.tabs = new QTabWidget;
    state.w->setCentralWidget(state.tabs);
    state.w->resize(900, 700);
    zell::addChatTab(state, true, *xmpp::Jid::Parse("room@muc.example"), "me");
    tab = state.chatTabs.Find("room@muc.example");
    view = qobject_cast<zell::MessageListView*>(tab->Scroller.data());
    state.w->show();
    if (!QTest::qWaitForWindowExposed(state.w.get())) std::fprintf(stderr, "window not exposed\n");
  }
  // Until the list's next frame has laid out and painted what changed:
  // waiting costs no CPU time, so only the work is counted.
  void Settle() {
    QTest::qWait(200);
    view->viewport()->repaint();
  }
  // The newest row's rectangle in the viewport.
  QRect LastRow() const { return view->visualRect(view->model()->index(view->model()->rowCount() - 1, 0)); }
};

zell::Message Record(const std::string& body) {
  zell::Message m;
  m.Author = "mallory";
  m.ReplyID = zell::kNotAReply;
  m.Content = body;
  if (body.find("https://") != std::string::npos) {
    zell::LinkPassResult pass = zell::RunLinkPass(body);
    m.Content = std::move(pass.content);
    m.ImageLink = std::move(pass.imageLink);
  }
  return m;
}

void PresentHostile(benchmark::State& st, Bed& bed, const Shape& shape, std::size_t bytes) {
  const zell::Message record = Record(shape.body(bytes));
  std::vector<double> present, hover, repaint, expand;
  for (auto _ : st) {
    present.push_back(CpuMs([&] {
      zell::PresentMessage(bed.state, bed.tab, record);
      bed.Settle();
    }));
    const QRect row = bed.LastRow();
    const QPoint inText = row.topLeft() + QPoint(40, std::min(row.height() - 4, 40));
    hover.push_back(CpuMs([&] {
      QMouseEvent move(QEvent::MouseMove, inText, bed.view->viewport()->mapToGlobal(inText), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(bed.view->viewport(), &move);
    }));
    repaint.push_back(CpuMs([&] { bed.view->viewport()->repaint(); }));
    auto& delegate = *static_cast<zell::MessageDelegate*>(bed.view->itemDelegate());
    const int last = bed.view->model()->rowCount() - 1;
    // Once, on the last row: an expanded row stays tall in the list.
    if (shape.expand && expand.empty() && static_cast<benchmark::IterationCount>(present.size()) == st.max_iterations) {
      expand.push_back(CpuMs([&] {
        if (!delegate.ExpanderArea(last).isEmpty()) {
          delegate.Expand(last);
          bed.Settle();
        }
      }));
    }
  }
  st.counters["present_ms"] = Median(present);
  st.counters["hover_ms"] = Median(hover);
  st.counters["repaint_ms"] = Median(repaint);
  st.counters["expand_ms"] = Median(expand);
  st.counters["body_KB"] = static_cast<double>(record.Content.size()) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zell::ApplyTheme(app, zell::myTheme{}, zell::ThemeVariant::Dark);
  benchmark::Initialize(&argc, argv);

  Bed bed;
  // A room with some ordinary rows above the hostile ones.
  for (int i = 0; i < 50; ++i) bed.tab->Messages.push_back(Record("hello there " + std::to_string(i)));
  zell::RefreshMessageList(*bed.tab);
  zell::ScrollMessageListToBottom(*bed.tab);
  bed.Settle();

  static const std::vector<Shape> shapes = Shapes();
  for (const Shape& shape : shapes) {
    for (const std::size_t kb : {std::size_t{64}, std::size_t{512}}) {
      const std::string name = std::string(shape.name) + "/" + std::to_string(kb) + "KB";
      benchmark::RegisterBenchmark(name.c_str(), PresentHostile, std::ref(bed), std::cref(shape), kb * 1000)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
