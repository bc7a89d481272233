#pragma once
// How often the desktop hears of one conversation: the first mention in a
// room (or the first private message from an address) is notified at once;
// those that follow within `interval` are counted, and when it has passed,
// one notification saying how many replaces the last one ("N mentions in
// <room>"), so a flood of mentions is a handful of notifications, not one
// each. Bodies are cut to `maxBody` characters, without directional
// controls (isolate.h).
//
// Threads: Mention and PrivateMessage run on the connection task or a
// catch-up task; the timer's callbacks on the UI thread. The groups are
// under the policy's own lock, held for one decision; notifications are
// posted outside it.
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/notifier.h"
#include "xmpp/thread_annotations.h"

namespace zell {

struct NoticeLimits {
  // At most one notification of a conversation this often; zero notifies
  // every message at once.
  std::chrono::milliseconds interval{4000};
  qsizetype maxBody = 300;  // characters of a body, at most
};

// Runs the function once, after the delay, on a thread with an event loop.
using NoticeTimer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// The body as notified: without directional controls, and cut to `maxBody`
// characters (never inside a surrogate pair) with "…" after a cut.
QString NoticeBody(const QString& text, qsizetype maxBody);

class NoticePolicy : public std::enable_shared_from_this<NoticePolicy> {
 public:
  // Without `timer`, a single-shot timer on the UI thread.
  static std::shared_ptr<NoticePolicy> Create(std::shared_ptr<Notifier> delivery, NoticeLimits limits,
                                              NoticeTimer timer = {});

  // The user is mentioned in `room` (its bare address).
  void Mention(const std::string& room, const std::string& text);
  // A private message from `from` (the bare address of its tab).
  void PrivateMessage(const std::string& from, const std::string& text);

 private:
  struct Kind;
  struct Group {
    const Kind* kind = nullptr;
    QString address;
    int burst = 0;    // notified and counted since the first of this burst
    int pending = 0;  // counted since the last notification
    QString lastBody;
    bool timing = false;  // a notification was posted and its interval runs
  };

  NoticePolicy(std::shared_ptr<Notifier> delivery, NoticeLimits limits, NoticeTimer timer);
  void Announce(const Kind& kind, const std::string& address, const std::string& text);
  // The interval of the group `key` has passed.
  void IntervalPassed(const QString& key);
  void StartInterval(const QString& key);
  static Notification Counted(const Group& g, const QString& key);

  std::shared_ptr<Notifier> delivery_;
  NoticeLimits limits_;
  NoticeTimer timer_;
  xmpp::Mutex mu_;
  std::map<QString, Group> groups_ GUARDED_BY(mu_);  // only groups within a burst
};

}  // namespace zell
