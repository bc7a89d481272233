#pragma once
// The connection task: keeps the account connected for the whole run. It
// calls Connect in a loop on its own thread; after an orderly end of the
// stream it connects again at once, after an error it asks the user on the
// UI thread whether to try again and waits for the answer.
//
// The UI thread never waits for this task. The thread is not joined at
// shutdown, because Connect may be blocked on the network: the process ends
// with the task still running (see RunApplication). The whole thread map:
// docs/architecture.md.
#include <atomic>
#include <functional>
#include <thread>

#include "xmpp/error.h"

class QWidget;

namespace zell {

inline constexpr const char* kDisconnectedTitle = "disconnected";
inline constexpr const char* kDisconnectedFormat =
    "the client disconnected. would you like to try and reconnect?\nreason:\n%1";

class ConnectionTask {
 public:
  // One connection attempt; returns when the stream has ended.
  using ConnectFn = std::function<xmpp::Result<void>()>;
  // Called on the task's thread with the error; must arrange for `answer`
  // to be called once, from any thread, with the user's choice.
  using AskFn = std::function<void(const xmpp::Error& error, std::function<void(bool)> answer)>;

  // `connection` is the application's flag: the loop runs while it is true
  // and sets it to false when the user declines to reconnect.
  ConnectionTask(std::atomic<bool>& connection, ConnectFn connect, AskFn ask);
  ConnectionTask(const ConnectionTask&) = delete;
  ConnectionTask& operator=(const ConnectionTask&) = delete;
  // Joins the thread: only for a task whose Connect returns (tests). The
  // program itself ends the process instead of destroying a running task.
  ~ConnectionTask();

  void Start();

 private:
  void Run();

  std::atomic<bool>& connection_;
  ConnectFn connect_;
  AskFn ask_;
  std::jthread thread_;
};

// The AskFn of the program: queues the "disconnected" confirmation dialog
// over `parent` on the UI thread.
ConnectionTask::AskFn AskToReconnectWith(QWidget* parent);

}  // namespace zell
