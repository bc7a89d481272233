#pragma once
// Which picture downloads may start: a bound on the downloads in flight, a
// share of them per host, and a pause for a host whose name did not
// resolve, so a dead host costs one lookup per pause, not one per link.
// Plain bookkeeping without I/O; owned by the picture loader's thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace zell {

struct DownloadQueueLimits {
  int maxInFlight = 6;
  int maxPerHost = 2;
  std::chrono::milliseconds unresolvedPause{60000};
};

class DownloadQueue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DownloadQueue(DownloadQueueLimits limits) : limits_(limits) {}

  // Queues download `id` for `host`; false when the host did not resolve
  // within the pause: the download fails at once and is not queued.
  bool Add(std::uint64_t id, const std::string& host, Clock::time_point now);
  // Takes the queued downloads that may start now, in queue order. A host
  // not known to resolve gets one download at a time, so its name is looked
  // up once; a resolved host gets its full share.
  std::vector<std::uint64_t> TakeStartable(Clock::time_point now);
  // A started download reached its host: its name resolves.
  void Reached(std::uint64_t id);
  // A started download ended. When its host's name did not resolve, the
  // host is paused and the downloads queued for it are dropped and
  // returned (they fail as well).
  std::vector<std::uint64_t> End(std::uint64_t id, bool unresolved, Clock::time_point now);

  int InFlight() const { return static_cast<int>(running_.size()); }
  std::size_t Queued() const { return queued_.size(); }

 private:
  struct Host {
    int running = 0;
    bool resolves = false;
    Clock::time_point pausedUntil{};
  };
  struct Entry {
    std::uint64_t id;
    std::string host;
  };

  DownloadQueueLimits limits_;
  std::deque<Entry> queued_;
  std::map<std::uint64_t, std::string> running_;  // id -> host
  std::map<std::string, Host> hosts_;
};

}  // namespace zell
