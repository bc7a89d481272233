#include "app/connection_task.h"

#include <QString>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/dialogs.h"
#include "app/ui_queue.h"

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

ConnectionTask::ConnectionTask(std::atomic<bool>& connection, ConnectFn connect, AskFn ask)
    : connection_(connection), connect_(std::move(connect)), ask_(std::move(ask)) {}

ConnectionTask::~ConnectionTask() = default;  // std::jthread joins

void ConnectionTask::Start() {
  thread_ = std::jthread([this] { Run(); });
}

void ConnectionTask::Run() {
  while (connection_.load()) {
    xmpp::Result<void> err = connect_();
    if (err) continue;  // orderly end of the stream: connect again at once

    auto responseChan = std::make_shared<AnswerHandOver>();
    ask_(err.error(), [responseChan](bool answer) { responseChan->Give(answer); });
    if (!responseChan->Wait()) connection_.store(false);
  }
}

ConnectionTask::AskFn AskToReconnectWith(QWidget* parent) {
  return [parent](const xmpp::Error& error, std::function<void(bool)> answer) {
    QString message = QString::fromUtf8(kDisconnectedFormat).arg(QString::fromStdString(error.text()));
    RunOnUiThread([parent, message = std::move(message), answer = std::move(answer)] {
      ShowConfirmation(parent, QString::fromUtf8(kDisconnectedTitle), message, answer);
    });
  };
}

}  // namespace zell
