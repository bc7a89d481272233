// A busy room, end to end: the client's window as the program wires it, on a
// real X server, with the room's tab selected, while a peer floods the room
// through the test bed's Prosody. Reports the client's CPU time over the
// server's for the same burst (both from /proc, so the ratio holds on a
// loaded machine where absolute seconds do not) and the UI thread's share
// of it, resident memory (peak and growth per message beyond the text's own
// bytes, and the growth of what is in use on the heap), the longest stall
// of the UI thread, how often the list painted (and how many paints came
// less than a display frame after the one before) and how often its scroll
// bar did, and how many messages the tab shows.
//
// Before each measured burst a smaller warm-up flood goes to the same tab:
// what the first messages of a kind cost once (fonts for the scripts and
// emoji, glyph caches, the tab's bounded caches) is paid there, so the
// burst's growth is what its messages keep. The heap's free memory is given
// back before the burst too, so a run does not fill what an earlier run's
// window freed and look cheaper than it is.
//
// The burst comes as fast as the server passes it on, or at a fixed rate:
// the client's work per network read and per frame is shared by the
// messages that arrive together, so its cost a message depends on how fast
// they come, and two room sizes compare fairly only at one rate.
//
// Run through bench/room-flood, which provides the namespace and the X
// server:  bench_room_flood [messages (10000)] [runs (3)] [messages a second (0: at once)]
//                           [window WxH (900x700)]
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QScrollBar>
#include <QSize>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "loop_stalls.h"
#include "support/client_window.h"
#include "support/json_line.h"
#include "support/private_bus.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

namespace {

using namespace std::chrono_literals;

// Messages of the warm-up flood, numbered after the burst's so that their
// ids and links differ from the burst's.
constexpr int kWarmUp = 1000;

// The peer's command that floods `room` with `count` messages; `extra`
// fields change the peer's defaults (the generator's seed, the first
// message's number, the rate: 0 is as fast as the stream takes them).
std::string FloodCommand(const std::string& room, int count,
                         const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::vector<std::pair<std::string, std::string>> fields = {{"cmd", zelltest::JsonQuote("flood")},
                                                             {"to", zelltest::JsonQuote(room)},
                                                             {"count", std::to_string(count)}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  return zelltest::JsonObject(fields);
}

// CPU seconds (user + system) of a process from /proc/<pid>/stat, or of one
// of its threads from /proc/<pid>/task/<tid>/stat.
double CpuSecondsOf(const std::string& pid, const std::string& thread = {}) {
  std::ifstream stat("/proc/" + pid + (thread.empty() ? std::string() : "/task/" + thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A "VmRSS:"-style line of /proc/self/status, in KiB.
long StatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// Resets VmHWM to the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Bytes the program holds from malloc, in every arena.
long long HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Times of the paints of one widget, from an event filter.
class PaintClock final : public QObject {
 public:
  explicit PaintClock(QObject* watched) { watched->installEventFilter(this); }
  std::vector<qint64> paintsNs;
  QElapsedTimer clock;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && clock.isValid()) paintsNs.push_back(clock.nsecsElapsed());
    return false;
  }
};

struct Figures {
  double clientCpu = 0, serverCpu = 0;
  double uiCpu = 0;  // the client's UI thread alone
  long rssBeforeKib = 0, rssPeakKib = 0, rssAfterKib = 0;
  long long heapBefore = 0, heapAfter = 0;
  long long textBytes = 0;
  int shown = 0, expected = 0;
  double longestStallMs = 0;
  double seconds = 0;
  int paints = 0;       // of the list's rows during the burst
  int closePaints = 0;  // paints less than a display frame after the one before
  int barPaints = 0;    // of the list's scroll bar
  double frameMs = 0;
};

std::expected<Figures, std::string> RunOnce(zelltest::Bed& bed, int messages, int rate, QSize window, int run) {
  const std::string room = e2eclient::FreshRoom("flood" + std::to_string(run));
  auto win = e2eclient::ClientWindow::Open({.rooms = {room}});
  if (!win) return std::unexpected(win.error());
  (*win)->Window().resize(window);
  if (!e2eclient::WaitUntil([&] { return (*win)->Joined(room); })) return std::unexpected("room not joined");
  (*win)->SelectTab(room);
  auto tab = (*win)->Tab(room);
  if (!tab) return std::unexpected("no tab");

  auto peer = zelltest::Peer::Start(bed, {.user = "user2"});
  if (!peer) return std::unexpected(peer.error());
  if (auto joined = (*peer)->Join(room, "flooder"); !joined) return std::unexpected(joined.error());
  // One message before the burst: the row is painted, caches are warm.
  if (auto sent = (*peer)->SendMessage(room, "groupchat", "warming up"); !sent)
    return std::unexpected(sent.error());
  if (!e2eclient::WaitUntil([&] { return (*win)->Rows(*tab) >= 1; }))
    return std::unexpected("first row not shown");
  (*peer)->Send(FloodCommand(room, kWarmUp, {{"seed", "2"}, {"first", std::to_string(messages)}}));
  if (!(*peer)->WaitFor(
          [](const std::string& line) { return zelltest::JsonField(line, "event") == "flooded"; }, 60s)) {
    return std::unexpected("warm-up flood not sent");
  }
  const int before = 1 + kWarmUp;
  if (!e2eclient::WaitUntil([&] { return (*win)->Rows(*tab) >= before; }, 60s)) {
    return std::unexpected("warm-up flood not shown");
  }
  e2eclient::WaitUntil([] { return false; }, 300ms);

  const std::string server = ReadFirstLine(bed.Dir() + "/prosody.pid");
  const std::string self = std::to_string(::getpid());
  Figures f;
  f.expected = messages + 1;
  ::malloc_trim(0);
  f.rssBeforeKib = StatusKib("VmRSS:");
  f.heapBefore = HeapInUse();
  ResetPeak();
  // The UI thread is the process's main thread: its id is the process's.
  const double client0 = CpuSecondsOf(self), server0 = CpuSecondsOf(server), ui0 = CpuSecondsOf(self, self);

  // The UI thread's longest pass through its event loop. The burst is
  // awaited in an event loop, as the program runs: a wait that blocked the
  // thread (on the peer, or sleeping between polls) would be measured as
  // the client's stall.
  zellbench::LoopStalls stalls;
  PaintClock paints((*win)->List(*tab).viewport());
  PaintClock barPaints((*win)->List(*tab).verticalScrollBar());
  QElapsedTimer clock;
  clock.start();
  paints.clock.start();
  barPaints.clock.start();
  (*peer)->Send(FloodCommand(room, messages, {{"rate", std::to_string(rate)}}));
  std::optional<std::string> flooded;
  std::string failure;
  QEventLoop burst;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The peer's events are read once every row is shown: a look through
    // them costs more than the row count, and counts as the client's CPU.
    const bool allShown = (*win)->Rows(*tab) >= kWarmUp + f.expected;
    if (!flooded && allShown) {
      auto event = (*peer)->WaitFor(
          [](const std::string& line) { return zelltest::JsonField(line, "event") == "flooded"; }, 0ms);
      if (event) flooded = *event;
    }
    if (!flooded && (*peer)->Ended()) failure = "peer ended";
    if (clock.elapsed() > 600'000) failure = "timed out";
    if ((flooded && allShown) || !failure.empty()) burst.quit();
  });
  // Seldom: each look wakes the UI thread, and its CPU counts as the client's.
  poll.start(100);
  burst.exec();
  poll.stop();
  if (!flooded) return std::unexpected(failure);
  f.textBytes = std::atoll(zelltest::JsonField(*flooded, "bytes").c_str());
  // The last frames and whatever the arrivals left queued.
  QTimer::singleShot(500, &burst, &QEventLoop::quit);
  burst.exec();
  f.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  f.clientCpu = CpuSecondsOf(self) - client0;
  f.uiCpu = CpuSecondsOf(self, self) - ui0;
  f.serverCpu = CpuSecondsOf(server) - server0;
  f.rssPeakKib = StatusKib("VmHWM:");
  f.rssAfterKib = StatusKib("VmRSS:");
  f.heapAfter = HeapInUse();
  f.shown = (*win)->Rows(*tab) - kWarmUp;
  f.longestStallMs = static_cast<double>(stalls.Longest().count()) / 1000.0;
  const QScreen* screen = (*win)->List(*tab).screen();
  f.frameMs = screen != nullptr && screen->refreshRate() >= 1 ? 1000.0 / screen->refreshRate() : 16.7;
  f.paints = static_cast<int>(paints.paintsNs.size());
  f.barPaints = static_cast<int>(barPaints.paintsNs.size());
  for (std::size_t i = 1; i < paints.paintsNs.size(); ++i) {
    // Half a millisecond of timer slack.
    if (static_cast<double>(paints.paintsNs[i] - paints.paintsNs[i - 1]) / 1e6 < f.frameMs - 0.5)
      ++f.closePaints;
  }
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("ZELL_NETNS") == nullptr) {
    std::fprintf(stderr, "run through bench/room-flood (needs the namespace and an X server)\n");
    return 2;
  }
  // The client's diagnostic lines (one a message) go where a user's
  // terminal-less desktop session sends them; the figures go to our stdout.
  std::FILE* report = ::fdopen(::dup(1), "w");
  if (report == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const int rate = argc > 3 ? std::atoi(argv[3]) : 0;
  QSize window(900, 700);
  if (argc > 4 && std::sscanf(argv[4], "%dx%d", &window.rwidth(), &window.rheight()) != 2) {
    std::fprintf(stderr, "window size not WxH: %s\n", argv[4]);
    return 2;
  }
  testsupport::PrivateSessionBus bus;
  QApplication app(argc, argv);
  // The look the program installs before its window: style, palette and
  // style sheet all take part in painting.
  zell::ThemeInstaller theme(app, std::make_unique<zell::myTheme>());
  auto bed = zelltest::Bed::Start();
  if (!bed) {
    std::fprintf(stderr, "bed: %s\n", bed.error().c_str());
    return 1;
  }
  std::vector<double> ratios, growth, perMessageMs, uiPerMessageMs, stalls;
  for (int run = 0; run < runs; ++run) {
    auto f = RunOnce(**bed, messages, rate, window, run);
    if (!f) {
      std::fprintf(stderr, "run %d: %s\n", run, f.error().c_str());
      return 1;
    }
    const double grownBytes = static_cast<double>(f->rssAfterKib - f->rssBeforeKib) * 1024.0;
    const double beyondText = (grownBytes - static_cast<double>(f->textBytes)) / messages;
    const double heapBeyondText =
        (static_cast<double>(f->heapAfter - f->heapBefore) - static_cast<double>(f->textBytes)) / messages;
    std::fprintf(
        report,
        "run %d: %d messages in %.2f s; client CPU %.3f s, server CPU %.3f s, ratio %.3f; "
        "%.3f ms CPU a message (UI thread %.3f ms); "
        "RSS %ld -> peak %ld -> %ld KiB, %.0f B a message beyond its text (%lld text bytes), "
        "heap in use %.0f B a message beyond its text; "
        "longest UI stall %.1f ms; "
        "list painted %d times, %d of them less than a frame (%.1f ms) after the last, scroll bar %d times; "
        "shown %d of %d\n",
        run, messages, f->seconds, f->clientCpu, f->serverCpu, f->clientCpu / f->serverCpu,
        1000.0 * f->clientCpu / messages, 1000.0 * f->uiCpu / messages, f->rssBeforeKib, f->rssPeakKib,
        f->rssAfterKib, beyondText, f->textBytes, heapBeyondText, f->longestStallMs, f->paints,
        f->closePaints, f->frameMs, f->barPaints, f->shown, f->expected);
    std::fflush(report);
    ratios.push_back(f->clientCpu / f->serverCpu);
    growth.push_back(beyondText);
    perMessageMs.push_back(1000.0 * f->clientCpu / messages);
    uiPerMessageMs.push_back(1000.0 * f->uiCpu / messages);
    stalls.push_back(f->longestStallMs);
    if (f->shown != f->expected) return 1;
  }
  const std::string pace = (rate > 0 ? " at " + std::to_string(rate) + " a second" : std::string()) + " in a " +
                           std::to_string(window.width()) + "x" + std::to_string(window.height()) + " window";
  std::fprintf(report,
               "median over %d runs of %d messages%s (each after a warm-up of %d): "
               "ratio %.3f, %.3f ms CPU a message (UI thread %.3f ms), %.0f B a message beyond its text, "
               "longest UI stall %.1f ms\n",
               runs, messages, pace.c_str(), kWarmUp, Median(ratios), Median(perMessageMs),
               Median(uiPerMessageMs), Median(growth), Median(stalls));
  return 0;
}
