// A room's occupant list under load, with the real widgets on the offscreen
// platform, fed the way the inbound handlers feed it (one queued step per
// presence, from another thread):
//
//   join       5,000 occupants' presences at once, as a big room answers a
//              join: the longest the UI thread's event loop was kept from
//              its timers (wall clock, and the UI thread's CPU in that gap)
//              and the UI thread's CPU for all of them
//   flood      2,000 presences (1,000 joins, 1,000 leaves) into that list,
//              against 2,000 messages into the same tab, both at a busy
//              server's pace (1,000 a second): the UI thread's CPU per item
//              and the longest block, side by side, and what the
//              measurement itself costs over the same time with nothing
//              fed (the heartbeat's wake-ups), to be taken off both
//   hostile    100,000 presences as fast as they come (50,000 newcomers,
//              each joining and leaving at once): the longest block, the
//              UI thread's CPU for all, and the most that waited in the
//              inbox at a take-in
//
// Each figure is the median of five runs.
//   bench_occupants [runs (5)]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/occupant_steps.h"
#include "app/presentation.h"
#include "app/tabs.h"
#include "app/ui_queue.h"
#include "conversation/records.h"
#include "conversation/room_occupants.h"
#include "timeline/occupant_model.h"
#include "timeline/occupant_pane.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

namespace {

constexpr int kJoins = 5'000;
constexpr int kFlood = 2'000;
constexpr int kHostile = 100'000;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

sdk::OccupantPresence Presence(int n, bool available) {
  sdk::OccupantPresence p;
  p.Room = *xmpp::Jid::Parse("room@muc.example");
  p.Nick = "occupant " + std::to_string(n);
  p.Available = available;
  p.Exit = available ? sdk::OccupantExit::None : sdk::OccupantExit::Left;
  // A few moderators and visitors, most participants, some away.
  p.Role = n % 50 == 0 ? sdk::OccupantRole::Moderator
                       : (n % 7 == 0 ? sdk::OccupantRole::Visitor : sdk::OccupantRole::Participant);
  p.Affiliation = n % 50 == 0 ? sdk::OccupantAffiliation::Owner : sdk::OccupantAffiliation::None;
  p.Show = n % 5 == 0 ? sdk::OccupantShow::Away : sdk::OccupantShow::Available;
  return p;
}

struct Bed {
  zell::AppState state;
  sdk::LoginInfo login;
  sdk::XmppClient client{login};
  std::shared_ptr<zell::MucTab> tab;
  sdk::OccupantPresenceHandler occupant = zell::MakeOccupantHandler(state);

  Bed() {
    state.w = std::make_unique<QMainWindow>();
    state.tabs = new QTabWidget;
    state.w->setCentralWidget(state.tabs);
    state.w->resize(900, 700);
    zell::addChatTab(state, true, *xmpp::Jid::Parse("room@muc.example"), "me");
    tab = state.chatTabs.Find("room@muc.example");
    state.w->show();
    if (!QTest::qWaitForWindowExposed(state.w.get())) std::fprintf(stderr, "window not exposed\n");
  }
};

// Serves the event loop for `ms` (QTest::qWait sleeps between its passes,
// which would count as a block).
void Serve(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Cost {
  double longestMs = 0;     // the longest the loop was kept busy
  double longestCpuMs = 0;  // the UI thread's CPU in that gap
  double cpuMs = 0;         // the UI thread's CPU for the whole feed
};

// Runs `feed` on another thread while the UI thread serves the queue,
// until the feed has ended and `done` holds; a 1 ms heartbeat times the
// loop's longest block.
Cost Measure(const std::function<void()>& feed, const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0, lastCpu = 0, longestCpu = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed(), cpu = ThreadCpuNs();
    longest = std::max(longest, now - last);
    longestCpu = std::max(longestCpu, cpu - lastCpu);
    last = now;
    lastCpu = cpu;
  });
  beat.start(1);
  Serve(5);
  longest = longestCpu = 0;
  last = clock.nsecsElapsed();
  lastCpu = ThreadCpuNs();
  const qint64 cpuBefore = lastCpu;
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    feed();
    fed = true;
  });
  while (!fed || !done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  feeder.join();
  Serve(150);  // the last take-in, layout and paint
  beat.stop();
  longest = std::max(longest, clock.nsecsElapsed() - last);
  return {static_cast<double>(longest) / 1e6, static_cast<double>(longestCpu) / 1e6,
          static_cast<double>(ThreadCpuNs() - cpuBefore) / 1e6};
}

bool Settled(const Bed& bed) { return zell::UiQueue::Instance().Idle() && !bed.tab->Occupants.takeInDue; }

// A thousand a second: 16 every 16 ms.
void Paced(int count, const std::function<void(int)>& one) {
  for (int i = 0; i < count; ++i) {
    one(i);
    if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zell::ApplyTheme(app, zell::myTheme{}, zell::ThemeVariant::Dark);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::vector<double> joinBlock, joinBlockCpu, joinCpu;
  std::vector<double> hostileBlock, hostileCpu, hostileWaiting;
  std::vector<double> presenceUs, presenceBlock, messageUs, messageBlock, idleUs, idleBlock;
  for (int run = 0; run < runs; ++run) {
    Bed bed;
    Cost join = Measure(
        [&] {
          for (int i = 0; i < kJoins; ++i) bed.occupant(bed.client, Presence(i, true));
        },
        [&] { return bed.tab->Occupants.roster.Size() == kJoins && Settled(bed); });
    joinBlock.push_back(join.longestMs);
    joinBlockCpu.push_back(join.longestCpuMs);
    joinCpu.push_back(join.cpuMs);

    // Joins of newcomers and leaves of those there, alternating.
    Cost presences = Measure(
        [&] {
          Paced(kFlood, [&](int i) {
            bed.occupant(bed.client, i % 2 ? Presence(i, false) : Presence(kJoins + i, true));
          });
        },
        [&] { return Settled(bed); });
    presenceUs.push_back(presences.cpuMs * 1e3 / kFlood);
    presenceBlock.push_back(presences.longestMs);

    const std::size_t target = bed.tab->Messages.size() + kFlood;
    Cost messages = Measure(
        [&] {
          Paced(kFlood, [&](int i) {
            zell::Message m;
            m.Author = "occupant " + std::to_string(i);
            m.Content = "message " + std::to_string(i) + " of the flood, a line of ordinary length";
            m.ReplyID = zell::kNotAReply;
            m.Sent = QDateTime::currentDateTime();
            zell::RunOnUiThread([&bed, m = std::move(m)]() mutable {
              zell::PresentQueuedMessage(bed.state, bed.tab, std::move(m));
            });
          });
        },
        [&] { return bed.tab->Messages.size() == target && zell::UiQueue::Instance().Idle(); });
    messageUs.push_back(messages.cpuMs * 1e3 / kFlood);
    messageBlock.push_back(messages.longestMs);

    std::size_t mostWaiting = 0;
    Cost hostile = Measure(
        [&] {
          for (int i = 0; i < kHostile; ++i) {
            const int n = 2 * kJoins + i / 2;
            bed.occupant(bed.client, Presence(n, i % 2 == 0));
            if (i % 1000 == 0) mostWaiting = std::max(mostWaiting, bed.tab->Occupants.inbox.Waiting());
          }
        },
        [&] { return Settled(bed); });
    hostileBlock.push_back(hostile.longestMs);
    hostileCpu.push_back(hostile.cpuMs);
    hostileWaiting.push_back(static_cast<double>(mostWaiting));

    Cost idle = Measure([] { Paced(kFlood, [](int) {}); }, [] { return true; });
    idleUs.push_back(idle.cpuMs * 1e3 / kFlood);
    idleBlock.push_back(idle.longestMs);
  }

  std::printf("join of %d occupants at once (median of %d runs)\n", kJoins, runs);
  std::printf("  longest UI block   %8.2f ms (UI CPU %.2f ms)\n", Median(joinBlock), Median(joinBlockCpu));
  std::printf("  UI CPU, all joins  %8.2f ms\n", Median(joinCpu));
  std::printf("flood of %d at 1,000 a second   presences   messages    nothing\n", kFlood);
  std::printf("  UI CPU per item (us)         %10.1f %10.1f %10.1f\n", Median(presenceUs), Median(messageUs),
              Median(idleUs));
  std::printf("  longest UI block (ms)        %10.2f %10.2f %10.2f\n", Median(presenceBlock),
              Median(messageBlock), Median(idleBlock));
  std::printf("hostile: %d presences as fast as they come\n", kHostile);
  std::printf("  longest UI block   %8.2f ms\n", Median(hostileBlock));
  std::printf("  UI CPU, all        %8.2f ms\n", Median(hostileCpu));
  std::printf("  most waiting       %8.0f (at most %zu)\n", Median(hostileWaiting), zell::OccupantInbox::kMaxWaiting);
  return 0;
}
