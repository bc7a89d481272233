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
#include <mutex>
#include <stop_token>
#include <thread>

#include "xmpp/error.h"

class QWidget;

namespace zell {

inline constexpr const char* kDisconnectedTitle = "disconnected";
inline constexpr const char* kDisconnectedFormat =
    "the client disconnected. would you like to try and reconnect?\nreason:\n%1";

// When orderly ends are followed by a pause: after a session shorter than
// `shortSession`, the pause starts at `firstDelay` and doubles with each
// further short session up to `maxDelay`; a longer session resets it.
struct ReconnectPacing {
  std::chrono::milliseconds shortSession{std::chrono::seconds(10)};
  std::chrono::milliseconds firstDelay{std::chrono::seconds(1)};
  std::chrono::milliseconds maxDelay{std::chrono::seconds(60)};
};

// The pause before reconnecting after an orderly end: none after a session
// that lasted, else the one after `previous` (zero: none so far).
std::chrono::milliseconds NextReconnectDelay(const ReconnectPacing& pacing, std::chrono::milliseconds lasted,
                                             std::chrono::milliseconds previous);

class ConnectionTask {
 public:
  // One connection attempt; returns when the stream has ended.
  using ConnectFn = std::function<xmpp::Result<void>()>;
  // Called on the task's thread with the error; must arrange for `answer`
  // to be called once, from any thread, with the user's choice.
  using AskFn = std::function<void(const xmpp::Error& error, std::function<void(bool)> answer)>;

  // `connection` is the application's flag: the loop runs while it is true
  // and sets it to false when the user declines to reconnect.
  ConnectionTask(std::atomic<bool>& connection, ConnectFn connect, AskFn ask, ReconnectPacing pacing = {});
  ConnectionTask(const ConnectionTask&) = delete;
  ConnectionTask& operator=(const ConnectionTask&) = delete;
  // Joins the thread: only for a task whose Connect returns (tests). The
  // program itself ends the process instead of destroying a running task.
  ~ConnectionTask();

  void Start();

 private:
  void Run(const std::stop_token& stop);
  // Waits `delay` unless the task is being destroyed; false then.
  bool Pause(const std::stop_token& stop, std::chrono::milliseconds delay);

  std::atomic<bool>& connection_;
  ConnectFn connect_;
  AskFn ask_;
  ReconnectPacing pacing_;
  std::mutex pauseMu_;  // for pauseCv_ only
  std::condition_variable_any pauseCv_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// The AskFn of the program: queues the "disconnected" confirmation dialog
// over `parent` on the UI thread.
// `declined`, when given, runs on the UI thread when the user says no.
ConnectionTask::AskFn AskToReconnectWith(QWidget* parent, std::function<void()> declined = {});

}  // namespace zell
