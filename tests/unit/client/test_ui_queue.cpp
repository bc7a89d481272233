// The run-on-UI-thread queue with a thread that holds its wake-ups, as the
// connection task does per read: its steps wait for the release (or for a
// step of another thread to wake the UI thread) and run in the order queued.
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "app/ui_queue.h"

class UiQueueTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void heldStepsRunAfterTheRelease();
  void anotherThreadsStepWakesHeldOnesInOrder();
};

namespace {

// Runs `work` on a thread of its own and waits for it.
template <class Fn>
void OnOtherThread(Fn&& work) {
  std::thread(std::forward<Fn>(work)).join();
}

// A thread that holds its wake-ups, queues its steps and keeps holding until
// Release(), the way the connection task handles one read of the network.
class HoldingThread {
 public:
  template <class Fn>
  explicit HoldingThread(Fn queueSteps)
      : thread_([this, queueSteps] {
          auto& queue = zell::UiQueue::Instance();
          queue.HoldWakes();
          queueSteps();
          queued_ = true;
          while (!release_) std::this_thread::yield();
          queue.ReleaseWakes();
        }) {}
  ~HoldingThread() { Release(); }

  bool Queued() const { return queued_; }
  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> release_ = false;
  std::atomic<bool> queued_ = false;
  std::thread thread_;  // last: it reads the flags above
};

void Settle() {
  QTest::qWait(20);
  QCoreApplication::processEvents();
}

}  // namespace

void UiQueueTest::heldStepsRunAfterTheRelease() {
  std::vector<int> ran;
  HoldingThread reader([&ran] {
    for (int i = 1; i <= 3; ++i) zell::RunOnUiThread([&ran, i] { ran.push_back(i); });
  });
  QTRY_VERIFY(reader.Queued());
  Settle();
  QVERIFY2(ran.empty(), "a held step woke the UI thread");
  reader.Release();
  QTRY_COMPARE(ran, (std::vector<int>{1, 2, 3}));

  // The thread lets go for good: its next step wakes the UI thread at once.
  OnOtherThread([&] { zell::RunOnUiThread([&ran] { ran.push_back(4); }); });
  QTRY_COMPARE(ran, (std::vector<int>{1, 2, 3, 4}));
}

void UiQueueTest::anotherThreadsStepWakesHeldOnesInOrder() {
  std::vector<int> ran;
  HoldingThread reader([&ran] { zell::RunOnUiThread([&ran] { ran.push_back(1); }); });
  QTRY_VERIFY(reader.Queued());
  OnOtherThread([&] { zell::RunOnUiThread([&ran] { ran.push_back(2); }); });
  QTRY_COMPARE(ran, (std::vector<int>{1, 2}));
  reader.Release();
  // The release finds nothing left to wake for.
  Settle();
  QCOMPARE(ran, (std::vector<int>{1, 2}));
}

QTEST_GUILESS_MAIN(UiQueueTest)
#include "test_ui_queue.moc"
