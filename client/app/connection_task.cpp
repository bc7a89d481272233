/*
 * Keeps calling the connect function on a thread of its own until the connection flag drops or a
 * stop is requested. An orderly end leads to another attempt, at once or after a growing pause; an
 * error leads to a question whose answer comes back from the UI thread through AnswerHandOver.
 * SessionStarted marks the moment from which a session's length is measured, and that length
 * decides the pause. Progress goes out as notices, which ShowNoticesIn turns into status line text
 * on the UI thread.
 */
#include "app/connection_task.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/connection_status.h"
#include "app/dialogs.h"
#include "app/ui_queue.h"
#include "base/isolate.h"

namespace zell {
namespace {

// A one-shot hand-over of the user's answer from the UI thread to the task.
// The first answer counts; later ones are ignored.
class AnswerHandOver {
 public:
  void Give(bool value) {
    std::lock_guard lock(mu_);
    if (value_) return;
    value_ = value;
    cv_.notify_one();
  }
  bool Wait() {
    std::unique_lock lock(mu_);
    // The predicate also covers an answer given before the wait began, whose notification nobody
    // heard.
    cv_.wait(lock, [this] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<bool> value_;
};

}  // namespace

// A zero result means connect at once and also ends the series, since it comes back as the next
// call's previous. With a first delay of 1 s and a maximum of 60 s, successive short sessions wait
// 1, 2, 4, 8, 16, 32 and then 60 s, because 64 is capped.
std::chrono::milliseconds NextReconnectDelay(const ReconnectPacing& pacing, std::chrono::milliseconds lasted,
                                             std::chrono::milliseconds previous) {
  if (lasted >= pacing.shortSession) return std::chrono::milliseconds::zero();
  if (previous <= std::chrono::milliseconds::zero()) return pacing.firstDelay;
  return std::min(previous * 2, pacing.maxDelay);
}

namespace {

// "0.3 s", "1 s", "2.5 s", "60 s".
std::string Seconds(std::chrono::milliseconds d) {
  const long long ms = d.count();
  if (ms % 1000 == 0 || ms >= 10000) return std::to_string((ms + 500) / 1000) + " s";
  // Rounds to the nearest tenth: 2450 ms gives 25 tenths, shown as "2.5 s".
  const long long tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

std::string ConnectionNoticeText(const ConnectionNotice& notice) {
  switch (notice.phase) {
    case ConnectionNotice::Phase::Waiting: {
      std::string text = "the server ended the session " + Seconds(notice.lasted) + " after login";
      if (notice.shortSessions > 1) text += " (" + std::to_string(notice.shortSessions) + " times in a row)";
      return text + "; connecting again in " + Seconds(notice.delay);
    }
    case ConnectionNotice::Phase::Connecting:
      return "connecting again";
    case ConnectionNotice::Phase::Quiet:
      break;
  }
  return {};
}

ConnectionTask::ConnectionTask(std::atomic<bool>& connection, ConnectFn connect, AskFn ask, ReconnectPacing pacing,
                               NoticeFn notice)
    : connection_(connection),
      connect_(std::move(connect)),
      ask_(std::move(ask)),
      pacing_(pacing),
      notice_(std::move(notice)) {}

ConnectionTask::~ConnectionTask() = default;  // std::jthread asks to stop and joins

void ConnectionTask::Start() {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

// Returns false when a stop was requested, so that Run leaves without connecting again. The
// constant false predicate sends spurious wake-ups back to waiting.
bool ConnectionTask::Pause(const std::stop_token& stop, std::chrono::milliseconds delay) {
  std::unique_lock lock(pauseMu_);
  // Nothing notifies: the wait ends with the delay or with a stop request.
  pauseCv_.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

void ConnectionTask::SessionStarted() {
  sessionStart_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  Tell({.phase = ConnectionNotice::Phase::Quiet});
}

void ConnectionTask::Tell(const ConnectionNotice& notice) {
  if (notice_) notice_(notice);
}

std::chrono::milliseconds ConnectionTask::SessionLength() const {
  const auto start = sessionStart_.load();
  // A session that never reported its start counts as zero long, so one closed before login ends
  // is paced as a short one.
  if (start == kNone) return std::chrono::milliseconds::zero();
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::duration(now - start));
}

void ConnectionTask::Run(const std::stop_token& stop) {
  std::chrono::milliseconds delay{0};
  int shortSessions = 0;
  bool first = true;
  while (connection_.load() && !stop.stop_requested()) {
    if (!first) Tell({.phase = ConnectionNotice::Phase::Connecting});
    first = false;
    // Cleared before each attempt; otherwise one that ends before login would be measured from the
    // previous session's start and pass for a long one.
    sessionStart_.store(kNone);
    xmpp::Result<void> err = connect_();
    if (err) {
      // Orderly end of the stream: connect again, at once unless the
      // session was short. It counts from the end of its login, so a server
      // that logs in slowly and then closes is paced like one that is quick.
      const auto lasted = SessionLength();
      delay = NextReconnectDelay(pacing_, lasted, delay);
      if (delay <= std::chrono::milliseconds::zero()) {
        shortSessions = 0;
        continue;
      }
      ++shortSessions;
      Tell({.phase = ConnectionNotice::Phase::Waiting, .delay = delay, .lasted = lasted,
            .shortSessions = shortSessions});
      if (!Pause(stop, delay)) return;
      continue;
    }
    // An error breaks the series of short sessions: the next one waits the first delay again and
    // counts as number one.
    delay = std::chrono::milliseconds::zero();
    shortSessions = 0;
    Tell({.phase = ConnectionNotice::Phase::Quiet});  // the dialog says why

    // Shared with the callback, whose copies in the dialog may outlive this pass of the loop.
    auto responseChan = std::make_shared<AnswerHandOver>();
    ask_(err.error(), [responseChan](bool answer) { responseChan->Give(answer); });
    // Yes leaves the flag alone and the loop connects again without a pause; no ends it at the
    // loop's test.
    if (!responseChan->Wait()) connection_.store(false);
  }
}

ConnectionTask::NoticeFn ShowNoticesIn(QMainWindow* window) {
  return [window = QPointer<QMainWindow>(window)](const ConnectionNotice& notice) {
    QString text = QString::fromStdString(ConnectionNoticeText(notice));
    // The text is built on the calling thread, but the window is tested only inside the queued
    // call, since it may be gone by the time that runs.
    RunOnUiThread([window, text = std::move(text)] {
      if (window) ShowConnectionStatus(*window, text);
    });
  };
}

ConnectionTask::AskFn AskToReconnectWith(QWidget* parent, std::function<void()> declined) {
  return [parent, declined](const xmpp::Error& error, std::function<void(bool)> answer) {
    QString message = QString::fromUtf8(kDisconnectedFormat).arg(IsolatedText(error.text()));
    RunOnUiThread([parent, declined, message = std::move(message), answer = std::move(answer)] {
      ShowConfirmation(parent, QString::fromUtf8(kDisconnectedTitle), message, [declined, answer](bool again) {
        // Runs before the answer is handed over, so the task is still waiting while it executes.
        if (!again && declined) declined();
        answer(again);
      });
    });
  };
}

}  // namespace zell
