// The message list under load, with the real widgets on the offscreen
// platform: a tab holding 100,000 messages of mixed length, some Markdown,
// some with pictures.
//
//   append_repaint   one message presented, laid out and painted
//   scroll_page      one page up through rows never shown before, painted
//   burst_10k        10,000 messages queued from another thread at once; the
//                    longest the event loop was kept from its timers (wall
//                    clock, and the UI thread's own CPU time in that gap)
//   memory           resident bytes per message beyond its text and picture
//   flood/N          N messages into a new room's list, queued from another
//                    thread at about a busy server's pace (1,000 a second):
//                    the UI thread's CPU per message (the same at 10,000
//                    and 50,000 when no step costs more in a longer list)
//                    and the longest the loop was kept from its timers
//   paced/W/H/R      messages one at a time, R a second, into a followed
//                    list in a W x H window, as a quiet room sends them: the
//                    UI thread's CPU per message, and the pixels painted per
//                    message against the new row's own (painted_per_row near
//                    1 when a message costs what it changes on screen)
//   picture/W/H/E    pictures arriving for rows in view: at the end of a
//                    followed list (E 1) or in the middle of a list that
//                    stays put (E 0); pixels painted against the row's own
//
// Per-iteration medians are reported as counters (median_ms); the burst and
// memory figures are medians of their repetitions.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/presentation.h"
#include "app/tabs.h"
#include "app/ui_queue.h"
#include "pictures/picture_decode.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/image_fetcher.h"
#include "timeline/message_list.h"

namespace {

constexpr int kMessages = 100'000;
constexpr int kBurst = 10'000;
// The widest a picture shows in the bench's 900-pixel window.
constexpr int kPictureWidth = 860;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU time of the calling thread: what the UI thread itself spent, apart
// from time it waited for a processor on a busy machine.
qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

QByteArray Png(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  for (int y = 0; y < height; y += 7) image.setPixel(y % width, y, qRgb(y % 256, 40, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Messages of mixed shape, the same sequence every run.
class MessageMaker {
 public:
  zell::Message Next() {
    zell::Message m;
    m.Author = "user" + std::to_string(rng_() % 40);
    m.ReplyID = rng_() % 10 == 0 ? "room@muc.example/user" + std::to_string(rng_() % 40) : zell::kNotAReply;
    const unsigned kind = static_cast<unsigned>(rng_() % 100);
    if (kind < 50) {
      m.Content = Words(static_cast<unsigned>(2 + rng_() % 14));
    } else if (kind < 70) {
      m.Content = Words(static_cast<unsigned>(40 + rng_() % 160));
    } else if (kind < 90) {
      m.Content = "**" + Words(2) + "** and _" + Words(3) + "_ see [" + Words(2) +
                  "](https://example.org/" + std::to_string(rng_()) + ") `code` " + Words(8);
    } else if (kind < 95) {
      m.Content = "# " + Words(3) + "\n\n- " + Words(5) + "\n- " + Words(4) + "\n\n> " + Words(10);
    } else {
      m.ImageLink = "https://pics.example/" + std::to_string(rng_()) + ".png";
      m.Content = "look " + m.ImageLink.str();
      // Decoded at the list's width, as a download stores it; the records
      // share three pictures (held pictures are bounded by the process's
      // picture budget, not by the number of records).
      const QImage& picture = pictures_[rng_() % pictures_.size()];
      m.Image = {picture, picture.size()};
    }
    return m;
  }
  zell::Message Plain() {
    zell::Message m;
    m.Author = "user" + std::to_string(rng_() % 40);
    m.ReplyID = zell::kNotAReply;
    m.Content = Words(static_cast<unsigned>(3 + rng_() % 20));
    return m;
  }

 private:
  std::string Words(unsigned n) {
    static const char* words[] = {"the",  "room", "message", "xmpp",     "server",   "hello", "picture",
                                  "link", "qt",   "render",  "markdown", "tomorrow", "alice", "bob"};
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += words[rng_() % std::size(words)];
    }
    return out;
  }
  std::mt19937 rng_{42};

 public:
  const std::vector<QImage> pictures_{zell::DecodePicture(Png(64, 48, qRgb(200, 30, 30)), kPictureWidth),
                                      zell::DecodePicture(Png(320, 200, qRgb(30, 200, 30)), kPictureWidth),
                                      zell::DecodePicture(Png(1200, 300, qRgb(30, 30, 200)), kPictureWidth)};
};

struct Bed {
  zell::AppState state;
  std::shared_ptr<zell::MucTab> tab;
  MessageMaker maker;
  zell::MessageListView* view = nullptr;

  explicit Bed(QSize window = {900, 700}) {
    state.w = std::make_unique<QMainWindow>();
    state.tabs = new QTabWidget;
    state.w->setCentralWidget(state.tabs);
    state.w->resize(window);
    zell::addChatTab(state, true, *xmpp::Jid::Parse("room@muc.example"), "me");
    tab = state.chatTabs.Find("room@muc.example");
    view = qobject_cast<zell::MessageListView*>(tab->Scroller.data());
    state.w->show();
    if (!QTest::qWaitForWindowExposed(state.w.get())) std::fprintf(stderr, "window not exposed\n");
  }
  void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    view->viewport()->repaint();
  }
};

std::size_t TextAndPictureBytes(const zell::Message& m) {
  auto heap = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  // The not-a-reply marker is one text that every such row shares.
  const std::size_t reply = m.ReplyID == zell::kNotAReply ? 0 : heap(m.ReplyID);
  return heap(m.Author) + heap(m.Content) + reply + heap(m.ImageLink);
}

void AppendAndRepaint(benchmark::State& st, Bed& bed) {
  std::vector<double> ms;
  for (auto _ : st) {
    QElapsedTimer t;
    t.start();
    zell::PresentMessage(bed.state, bed.tab, bed.maker.Plain());
    bed.Settle();
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  st.counters["median_ms"] = Median(ms);
  st.counters["rows"] = static_cast<double>(bed.tab->Messages.size());
}

void ScrollPage(benchmark::State& st, Bed& bed) {
  bed.state.scrollDownOnNewMessage = false;
  QScrollBar* bar = bed.view->verticalScrollBar();
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  bed.Settle();
  std::vector<double> ms;
  for (auto _ : st) {
    QElapsedTimer t;
    t.start();
    // Upwards, into rows that have never been shown.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bed.view->viewport()->repaint();
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (bar->value() == bar->minimum()) bar->triggerAction(QAbstractSlider::SliderToMaximum);
  }
  bed.state.scrollDownOnNewMessage = true;
  st.counters["median_ms"] = Median(ms);
}

void Burst(benchmark::State& st, Bed& bed) {
  std::vector<double> worst, worstCpu, total;
  for (auto _ : st) {
    std::vector<zell::Message> burst;
    burst.reserve(kBurst);
    for (int i = 0; i < kBurst; ++i) burst.push_back(bed.maker.Plain());
    const std::size_t target = bed.tab->Messages.size() + kBurst;

    // A 1 ms heartbeat: the longest gap between beats is the longest time
    // the loop was kept busy.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0, lastCpu = 0, longestCpu = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      const qint64 cpu = ThreadCpuNs();
      longest = std::max(longest, now - last);
      longestCpu = std::max(longestCpu, cpu - lastCpu);
      last = now;
      lastCpu = cpu;
    });
    beat.start();
    QTest::qWait(5);
    longest = 0;
    longestCpu = 0;
    last = clock.nsecsElapsed();
    lastCpu = ThreadCpuNs();
    const qint64 begin = last;
    // The connection task's side: one queued presentation per message, as the
    // inbound handlers queue it.
    std::thread handlers([&] {
      for (zell::Message& m : burst) {
        zell::RunOnUiThread(
            [&bed, m = std::move(m)]() mutable { zell::PresentQueuedMessage(bed.state, bed.tab, std::move(m)); });
      }
    });
    while (bed.tab->Messages.size() < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    handlers.join();
    QTest::qWait(30);  // the layout and paint after the last one
    beat.stop();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    longestCpu = std::max(longestCpu, ThreadCpuNs() - lastCpu);
    worst.push_back(static_cast<double>(longest) / 1e6);
    worstCpu.push_back(static_cast<double>(longestCpu) / 1e6);
    total.push_back(static_cast<double>(end - begin) / 1e6);
  }
  st.counters["max_block_ms"] = Median(worst);
  st.counters["max_block_cpu_ms"] = Median(worstCpu);
  st.counters["burst_ms"] = Median(total);
}

// A room that fills from empty while it is shown and followed.
void Flood(benchmark::State& st) {
  const int messages = static_cast<int>(st.range(0));
  std::vector<double> perMessageUs, worst;
  for (auto _ : st) {
    Bed bed;
    std::vector<zell::Message> flood;
    flood.reserve(static_cast<std::size_t>(messages));
    for (int i = 0; i < messages; ++i) flood.push_back(bed.maker.Next());
    bed.Settle();
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    beat.start(1);
    const qint64 cpuBefore = ThreadCpuNs();
    std::thread handlers([&] {
      constexpr int kPerTick = 16;  // 16 a 16 ms: a thousand a second
      for (int i = 0; i < messages; ++i) {
        zell::RunOnUiThread([&bed, m = std::move(flood[static_cast<std::size_t>(i)])]() mutable {
          zell::PresentQueuedMessage(bed.state, bed.tab, std::move(m));
        });
        if (i % kPerTick == kPerTick - 1) std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
    });
    const std::size_t target = static_cast<std::size_t>(messages);
    while (bed.tab->Messages.size() < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    handlers.join();
    QTest::qWait(50);  // the last frame
    beat.stop();
    perMessageUs.push_back(static_cast<double>(ThreadCpuNs() - cpuBefore) / 1e3 / messages);
    worst.push_back(static_cast<double>(longest) / 1e6);
  }
  st.counters["cpu_us_per_msg"] = Median(perMessageUs);
  st.counters["max_block_ms"] = Median(worst);
}

// The paints of one widget: how many, and the pixels their regions cover.
class PaintMeter final : public QObject {
 public:
  explicit PaintMeter(QWidget& watched) { watched.installEventFilter(this); }
  long long paints = 0;
  long long pixels = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) {
        pixels += static_cast<long long>(r.width()) * r.height();
      }
    }
    return false;
  }
};

// The area of row `row` in the list, wherever it is now (`inView`: of the
// part in view).
long long RowPixels(const zell::MessageListView& view, int row, bool inView = false) {
  QRect rect = view.visualRect(view.model()->index(row, 0));
  if (inView) rect &= view.viewport()->rect();
  return static_cast<long long>(rect.width()) * rect.height();
}

// Runs the event loop for `ms`, as the program waits between messages.
void Idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// A shown, followed room that already holds a few hundred rows.
void FillFollowed(Bed& bed) {
  for (int i = 0; i < 300; ++i) bed.tab->Messages.push_back(bed.maker.Plain());
  zell::RefreshMessageList(*bed.tab);
  zell::ScrollMessageListToBottom(*bed.tab);
  bed.Settle();
  Idle(100);
}

void Paced(benchmark::State& st) {
  const QSize window(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  const int rate = static_cast<int>(st.range(2));
  const int messages = std::max(100, rate * 2);
  std::vector<double> cpuUs, paints, painted, own, ratio;
  double viewport = 0;
  for (auto _ : st) {
    Bed bed(window);
    FillFollowed(bed);
    const int first = static_cast<int>(bed.tab->Messages.size());
    PaintMeter meter(*bed.view->viewport());
    QEventLoop loop;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    int sent = 0;
    QObject::connect(&pace, &QTimer::timeout, [&] {
      // As the inbound handlers queue a message, one at a time.
      zell::RunOnUiThread([&bed] { zell::PresentQueuedMessage(bed.state, bed.tab, bed.maker.Plain()); });
      if (++sent < messages) return;
      pace.stop();
      QTimer::singleShot(200, &loop, &QEventLoop::quit);  // the last frame
    });
    const qint64 cpuBefore = ThreadCpuNs();
    pace.start(1000 / rate);
    loop.exec();
    const double cpu = static_cast<double>(ThreadCpuNs() - cpuBefore);
    long long rows = 0;
    for (int row = first; row < first + messages; ++row) rows += RowPixels(*bed.view, row);
    cpuUs.push_back(cpu / 1e3 / messages);
    paints.push_back(static_cast<double>(meter.paints) / messages);
    painted.push_back(static_cast<double>(meter.pixels) / messages);
    own.push_back(static_cast<double>(rows) / messages);
    ratio.push_back(static_cast<double>(meter.pixels) / static_cast<double>(std::max(1LL, rows)));
    viewport = bed.view->viewport()->width() * bed.view->viewport()->height();
  }
  st.counters["cpu_us_per_msg"] = Median(cpuUs);
  st.counters["paints_per_msg"] = Median(paints);
  st.counters["painted_px_per_msg"] = Median(painted);
  st.counters["row_px_per_msg"] = Median(own);
  st.counters["painted_per_row"] = Median(ratio);
  st.counters["viewport_px"] = viewport;
}

void PictureArrivals(benchmark::State& st) {
  const QSize window(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  const bool atEnd = st.range(2) != 0;
  constexpr int kPictures = 40;
  std::vector<double> painted, ratio;
  for (auto _ : st) {
    Bed bed(window);
    FillFollowed(bed);
    const QImage& picture = bed.maker.pictures_[1];
    long long pixels = 0, rows = 0;
    PaintMeter meter(*bed.view->viewport());
    for (int i = 0; i < kPictures; ++i) {
      // A row in view that names a picture not downloaded yet.
      zell::Message m = bed.maker.Plain();
      m.ImageLink = "https://pics.example/" + std::to_string(i) + ".png";
      m.Content = "look " + m.ImageLink.str();
      zell::PresentMessage(bed.state, bed.tab, std::move(m));
      const int row = static_cast<int>(bed.tab->Messages.size()) - 1;
      if (!atEnd) {
        // Rows after it, and the user scrolls it to the middle of the
        // viewport.
        for (int after = 0; after < 12; ++after) zell::PresentMessage(bed.state, bed.tab, bed.maker.Plain());
        Idle(40);
        bed.state.scrollDownOnNewMessage = false;
        const QRect rect = bed.view->visualRect(bed.view->model()->index(row, 0));
        QScrollBar* bar = bed.view->verticalScrollBar();
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        bar->setValue(bar->value() + rect.top() - bed.view->viewport()->height() / 2);
      }
      Idle(40);
      const long long before = meter.pixels;
      bed.view->Fetcher().PictureArrived(static_cast<std::size_t>(row), bed.tab->Messages[static_cast<std::size_t>(row)].ImageLink,
                                         picture, picture.size());
      Idle(40);
      pixels += meter.pixels - before;
      rows += RowPixels(*bed.view, row, true);
      bed.state.scrollDownOnNewMessage = true;
      zell::ScrollMessageListToBottom(*bed.tab);
      Idle(40);
    }
    painted.push_back(static_cast<double>(pixels) / kPictures);
    ratio.push_back(static_cast<double>(pixels) / static_cast<double>(std::max(1LL, rows)));
  }
  st.counters["painted_px_per_picture"] = Median(painted);
  st.counters["painted_per_row"] = Median(ratio);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zell::ApplyTheme(app, zell::myTheme{}, zell::ThemeVariant::Dark);
  benchmark::Initialize(&argc, argv);
  // The paced cases alone, without the long list the others share:
  // --benchmark_filter='paced|picture' --paced_only
  const bool pacedOnly = argc > 1 && std::string(argv[argc - 1]) == "--paced_only";
  for (const auto& [width, height] : {std::pair{500, 500}, std::pair{1600, 1000}}) {
    for (const int rate : {20, 200}) {
      benchmark::RegisterBenchmark("paced", Paced)->Args({width, height, rate})->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    for (const int atEnd : {1, 0}) {
      benchmark::RegisterBenchmark("picture", PictureArrivals)->Args({width, height, atEnd})->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  if (pacedOnly) {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }

  Bed bed;
  const long rssBefore = ResidentBytes();
  std::size_t payload = 0;
  for (const QImage& picture : bed.maker.pictures_) payload += static_cast<std::size_t>(picture.sizeInBytes());
  for (int i = 0; i < kMessages; ++i) {
    bed.tab->Messages.push_back(bed.maker.Next());
    payload += TextAndPictureBytes(bed.tab->Messages.back());
  }
  QElapsedTimer first;
  first.start();
  zell::RefreshMessageList(*bed.tab);
  zell::ScrollMessageListToBottom(*bed.tab);
  bed.Settle();
  const double firstLayoutMs = static_cast<double>(first.nsecsElapsed()) / 1e6;
  // Show every row once, a page at a time, so each has been laid out and
  // its picture decoded at least once.
  QScrollBar* bar = bed.view->verticalScrollBar();
  const int pages = 400;
  for (int i = 0; i < pages; ++i) {
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bed.view->viewport()->repaint();
  }
  const long rssAfter = ResidentBytes();
  const double perMessage = static_cast<double>(rssAfter - rssBefore - static_cast<long>(payload)) / kMessages;
  std::printf("first layout of %d rows: %.1f ms\n", kMessages, firstLayoutMs);
  std::printf("memory: %.0f bytes per message beyond %.1f MB of text and pictures (RSS %+.1f MB)\n", perMessage,
              static_cast<double>(payload) / 1e6, static_cast<double>(rssAfter - rssBefore) / 1e6);
  std::printf("  records: %zu bytes each\n", sizeof(zell::Message));

  benchmark::RegisterBenchmark("append_repaint", AppendAndRepaint, std::ref(bed))->Unit(benchmark::kMillisecond)->Iterations(200);
  benchmark::RegisterBenchmark("scroll_page", ScrollPage, std::ref(bed))->Unit(benchmark::kMillisecond)->Iterations(200);
  benchmark::RegisterBenchmark("burst_10k", Burst, std::ref(bed))->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("flood", Flood)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Appends keep costing the same however many records the tab holds: the
  // records live in a deque, so nothing already shown is moved.
  for (int i = 0; i < 40000; ++i) bed.tab->Messages.push_back(bed.maker.Plain());
  zell::RefreshMessageList(*bed.tab);
  bed.Settle();
  double worstMs = 0;
  for (int i = 0; i < 200; ++i) {
    QElapsedTimer one;
    one.start();
    zell::PresentMessage(bed.state, bed.tab, bed.maker.Plain());
    worstMs = std::max(worstMs, static_cast<double>(one.nsecsElapsed()) / 1e6);
  }
  std::printf("slowest of 200 appends at %zu records: %.2f ms\n", bed.tab->Messages.size(), worstMs);
  return 0;
}
