#include "app/connection_task.h"

#include <QString>
#include <QWidget>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/dialogs.h"
#include "app/ui_queue.h"
#include "conversation/isolate.h"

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
    cv_.wait(lock, [this] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<bool> value_;
};

}  // namespace

std::chrono::milliseconds NextReconnectDelay(const ReconnectPacing& pacing, std::chrono::milliseconds lasted,
                                             std::chrono::milliseconds previous) {
  if (lasted >= pacing.shortSession) return std::chrono::milliseconds::zero();
  if (previous <= std::chrono::milliseconds::zero()) return pacing.firstDelay;
  return std::min(previous * 2, pacing.maxDelay);
}

ConnectionTask::ConnectionTask(std::atomic<bool>& connection, ConnectFn connect, AskFn ask, ReconnectPacing pacing)
    : connection_(connection), connect_(std::move(connect)), ask_(std::move(ask)), pacing_(pacing) {}

ConnectionTask::~ConnectionTask() = default;  // std::jthread asks to stop and joins

void ConnectionTask::Start() {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

bool ConnectionTask::Pause(const std::stop_token& stop, std::chrono::milliseconds delay) {
  std::unique_lock lock(pauseMu_);
  // Nothing notifies: the wait ends with the delay or with a stop request.
  pauseCv_.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

void ConnectionTask::Run(const std::stop_token& stop) {
  std::chrono::milliseconds delay{0};
  while (connection_.load() && !stop.stop_requested()) {
    const auto started = std::chrono::steady_clock::now();
    xmpp::Result<void> err = connect_();
    if (err) {
      // Orderly end of the stream: connect again, at once unless the
      // session was short.
      const auto lasted =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      delay = NextReconnectDelay(pacing_, lasted, delay);
      if (delay > std::chrono::milliseconds::zero() && !Pause(stop, delay)) return;
      continue;
    }
    delay = std::chrono::milliseconds::zero();

    auto responseChan = std::make_shared<AnswerHandOver>();
    ask_(err.error(), [responseChan](bool answer) { responseChan->Give(answer); });
    if (!responseChan->Wait()) connection_.store(false);
  }
}

ConnectionTask::AskFn AskToReconnectWith(QWidget* parent) {
  return [parent](const xmpp::Error& error, std::function<void(bool)> answer) {
    QString message = QString::fromUtf8(kDisconnectedFormat).arg(IsolatedText(error.text()));
    RunOnUiThread([parent, message = std::move(message), answer = std::move(answer)] {
      ShowConfirmation(parent, QString::fromUtf8(kDisconnectedTitle), message, answer);
    });
  };
}

}  // namespace zell
