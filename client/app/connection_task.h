#pragma once
// The connection task: keeps the account connected for the whole run. It
// calls Connect in a loop on its own thread; after an orderly end of the
// stream it connects again at once, after an error it asks the user on the
// UI thread whether to try again and waits for the answer. A session that
// ends in order soon after it started (a server that closes every stream
// right after login) is not followed at once: those reconnections wait,
// longer each time, so they cannot become a tight loop.
//
// The UI thread never waits for this task. The thread is not joined at
// shutdown, because Connect may be blocked on the network: the process ends
// with the task still running (see RunApplication). The whole thread map:
// docs/architecture.md.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "xmpp/error.h"

class QMainWindow;
class QWidget;

namespace zell {

inline constexpr const char* kDisconnectedTitle = "disconnected";
inline constexpr const char* kDisconnectedFormat =
    "the client disconnected. would you like to try and reconnect?\nreason:\n%1";

// When orderly ends are followed by a pause: after a session shorter than
// `shortSession`, the pause starts at `firstDelay` and doubles with each
// further short session up to `maxDelay`; a longer session resets it. A
// session lasts from the end of its login (a slow login is no session) to
// the end of its stream.
struct ReconnectPacing {
  std::chrono::milliseconds shortSession{std::chrono::seconds(10)};
  std::chrono::milliseconds firstDelay{std::chrono::seconds(1)};
  std::chrono::milliseconds maxDelay{std::chrono::seconds(60)};
};

// The pause before reconnecting after an orderly end: none after a session
// that lasted, else the one after `previous` (zero: none so far).
std::chrono::milliseconds NextReconnectDelay(const ReconnectPacing& pacing, std::chrono::milliseconds lasted,
                                             std::chrono::milliseconds previous);

// What the task tells the window about reconnecting, on the task's thread.
struct ConnectionNotice {
  enum class Phase {
    Waiting,     // a pause before the next attempt, after a short session
    Connecting,  // an attempt after an earlier one has ended
    Quiet,       // nothing to tell: a session is up, or the dialog asks
  };
  Phase phase = Phase::Quiet;
  std::chrono::milliseconds delay{0};   // Waiting: the pause
  std::chrono::milliseconds lasted{0};  // Waiting: how long the last session lasted after its login
  int shortSessions = 0;                // Waiting: short sessions in a row
};

// The notice in words for the window's status line; empty for Quiet.
std::string ConnectionNoticeText(const ConnectionNotice& notice);

class ConnectionTask {
 public:
  // One connection attempt; returns when the stream has ended.
  using ConnectFn = std::function<xmpp::Result<void>()>;
  // Called on the task's thread with the error; must arrange for `answer`
  // to be called once, from any thread, with the user's choice.
  using AskFn = std::function<void(const xmpp::Error& error, std::function<void(bool)> answer)>;

  // Called on the task's thread with each change of what there is to tell.
  using NoticeFn = std::function<void(const ConnectionNotice& notice)>;

  // `connection` is the application's flag: the loop runs while it is true
  // and sets it to false when the user declines to reconnect. `notice` may
  // be empty.
  ConnectionTask(std::atomic<bool>& connection, ConnectFn connect, AskFn ask, ReconnectPacing pacing = {},
                 NoticeFn notice = {});
  ConnectionTask(const ConnectionTask&) = delete;
  ConnectionTask& operator=(const ConnectionTask&) = delete;
  // Joins the thread: only for a task whose Connect returns (tests). The
  // program itself ends the process instead of destroying a running task.
  ~ConnectionTask();

  void Start();

  // Called by `connect`, on the task's thread, once the attempt's login is
  // done: the session counts from here. An attempt that ends in order
  // without it counts as a session of no length.
  void SessionStarted();

 private:
  void Run(const std::stop_token& stop);
  // Waits `delay` unless the task is being destroyed; false then.
  bool Pause(const std::stop_token& stop, std::chrono::milliseconds delay);
  void Tell(const ConnectionNotice& notice);
  // From SessionStarted to now; zero when it was not called.
  std::chrono::milliseconds SessionLength() const;

  std::atomic<bool>& connection_;
  ConnectFn connect_;
  AskFn ask_;
  ReconnectPacing pacing_;
  NoticeFn notice_;
  // When the current attempt's login ended, on the steady clock; `kNone`
  // before. Written by SessionStarted, read by the loop.
  static constexpr std::chrono::steady_clock::rep kNone = std::numeric_limits<std::chrono::steady_clock::rep>::min();
  std::atomic<std::chrono::steady_clock::rep> sessionStart_{kNone};
  std::mutex pauseMu_;  // for pauseCv_ only
  std::condition_variable_any pauseCv_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// The AskFn of the program: queues the "disconnected" confirmation dialog
// over `parent` on the UI thread.
// `declined`, when given, runs on the UI thread when the user says no.
ConnectionTask::AskFn AskToReconnectWith(QWidget* parent, std::function<void()> declined = {});

// The NoticeFn of the program: queues the notice's text for the status line
// of `window` (app/connection_status.h) on the UI thread.
ConnectionTask::NoticeFn ShowNoticesIn(QMainWindow* window);

}  // namespace zell
