/*
 * Downloads move from queued_ to running_ in TakeStartable and leave through End, which frees the
 * host's slot. Host records outlive both, so a pause or a proven name carries over to later
 * downloads.
 */
#include "pictures/download_queue.h"


namespace zell {

bool DownloadQueue::Add(std::uint64_t id, const std::string& host, Clock::time_point now) {
  if (auto it = hosts_.find(host); it != hosts_.end() && it->second.pausedUntil > now) return false;
  queued_.push_back({id, host});
  return true;
}

std::vector<std::uint64_t> DownloadQueue::TakeStartable(Clock::time_point now) {
  std::vector<std::uint64_t> started;
  for (auto it = queued_.begin(); it != queued_.end() && InFlight() < limits_.maxInFlight;) {
    Host& host = hosts_[it->host];
    // With the default limits an unproven host gets 1 slot, a resolved one 2. A host at its share
    // is passed over, so entries behind it can still start.
    const int share = host.resolves ? limits_.maxPerHost : 1;
    if (host.pausedUntil > now || host.running >= share) {
      ++it;
      continue;
    }
    ++host.running;
    running_.emplace(it->id, it->host);
    started.push_back(it->id);
    it = queued_.erase(it);
  }
  return started;
}

void DownloadQueue::Reached(std::uint64_t id) {
  if (auto it = running_.find(id); it != running_.end()) hosts_[it->second].resolves = true;
}

std::vector<std::uint64_t> DownloadQueue::End(std::uint64_t id, bool unresolved, Clock::time_point now) {
  std::vector<std::uint64_t> dropped;
  auto it = running_.find(id);
  if (it == running_.end()) return dropped;
  // Copied because erasing the running_ entry destroys the string.
  const std::string name = it->second;
  running_.erase(it);
  Host& host = hosts_[name];
  --host.running;
  if (!unresolved) return dropped;
  host.resolves = false;
  // Add accepts the host again once now equals this time.
  host.pausedUntil = now + limits_.unresolvedPause;
  for (auto q = queued_.begin(); q != queued_.end();) {
    if (q->host != name) {
      ++q;
      continue;
    }
    dropped.push_back(q->id);
    q = queued_.erase(q);
  }
  return dropped;
}

}  // namespace zell
