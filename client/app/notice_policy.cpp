/*
 * Turns mentions and private messages into desktop notifications without flooding the desktop.
 * Mention and PrivateMessage both end in Announce, which posts the first message of a burst and
 * starts an interval, then only counts what follows. When the interval runs out, IntervalPassed
 * either posts the new total and starts another interval, or drops the group if nothing came. With
 * an interval of zero or less, messages are posted directly and no group is kept.
 */
#include "app/notice_policy.h"

#include <QTimer>

#include "app/ui_queue.h"
#include "base/isolate.h"

namespace zell {

struct NoticePolicy::Kind {
  const char* key;    // keeps the kinds' groups apart
  const char* first;  // the title of one, with the address for %1
  const char* many;   // the title of several, with the count and the address
};

QString NoticeBody(const QString& text, qsizetype maxBody) {
  QString body = WithoutDirectionalControls(text);
  if (body.size() <= maxBody) return body;
  qsizetype cut = maxBody;
  // With a limit of 300 and a surrogate pair at indexes 299 and 300, the cut moves back to 299, so
  // no half character stands before the ellipsis.
  if (cut > 0 && body.at(cut - 1).isHighSurrogate()) --cut;
  return body.left(cut) + QChar(0x2026);
}

NoticePolicy::NoticePolicy(std::shared_ptr<Notifier> delivery, NoticeLimits limits, NoticeTimer timer)
    : delivery_(std::move(delivery)), limits_(limits), timer_(std::move(timer)) {
  if (!timer_) {
    timer_ = [](std::chrono::milliseconds after, std::function<void()> run) {
      RunOnUiThread([after, run = std::move(run)] { QTimer::singleShot(after, run); });
    };
  }
}

std::shared_ptr<NoticePolicy> NoticePolicy::Create(std::shared_ptr<Notifier> delivery, NoticeLimits limits,
                                                   NoticeTimer timer) {
  // The constructor is private, so std::make_shared cannot reach it. The shared owner is what
  // makes weak_from_this work in StartInterval.
  return std::shared_ptr<NoticePolicy>(new NoticePolicy(std::move(delivery), limits, std::move(timer)));
}

void NoticePolicy::Mention(const std::string& room, const std::string& text) {
  static constexpr Kind kMention{"mention ", "Mentioned in %1", "%1 mentions in %2"};
  Announce(kMention, room, text);
}

void NoticePolicy::PrivateMessage(const std::string& from, const std::string& text) {
  static constexpr Kind kPrivate{"private ", "%1 says", "%1 messages from %2"};
  Announce(kPrivate, from, text);
}

Notification NoticePolicy::Counted(const Group& g, const QString& key) {
  // The address is filled in last, so a percent sign in it is not taken for a marker of the count.
  return {QString::fromUtf8(g.kind->many).arg(g.burst).arg(g.address), g.lastBody, key, true};
}

void NoticePolicy::Announce(const Kind& kind, const std::string& address, const std::string& text) {
  const QString where = QString::fromStdString(address);
  QString body = NoticeBody(QString::fromStdString(text), limits_.maxBody);
  if (limits_.interval <= std::chrono::milliseconds::zero()) {
    delivery_->Post({QString::fromUtf8(kind.first).arg(where), std::move(body), {}, false});
    return;
  }
  const QString key = QString::fromUtf8(kind.key) + where;
  Notification now;
  {
    xmpp::MutexLock lock(mu_);
    Group& g = groups_[key];
    g.kind = &kind;
    g.address = where;
    ++g.burst;
    g.lastBody = std::move(body);
    if (g.timing) {
      ++g.pending;
      return;
    }
    // The first of a burst (a group is dropped when its burst ends); it
    // stands beside the notifications of earlier bursts.
    g.timing = true;
    now = {QString::fromUtf8(kind.first).arg(where), g.lastBody, key, false};
  }
  delivery_->Post(now);
  StartInterval(key);
}

void NoticePolicy::StartInterval(const QString& key) {
  // A weak pointer, so a running timer does not keep the policy alive, and one that fires after
  // its end does nothing.
  timer_(limits_.interval, [weak = weak_from_this(), key] {
    if (auto self = weak.lock()) self->IntervalPassed(key);
  });
}

void NoticePolicy::IntervalPassed(const QString& key) {
  std::optional<Notification> counted;
  {
    xmpp::MutexLock lock(mu_);
    auto it = groups_.find(key);
    if (it == groups_.end()) return;
    Group& g = it->second;
    if (g.pending == 0) {
      // A quiet interval ends the burst: the next mention is notified as
      // the first.
      groups_.erase(it);
      return;
    }
    // Only pending restarts; burst goes on. Three mentions within the first interval end in "3
    // mentions", and two more in the next in "5 mentions".
    g.pending = 0;
    counted = Counted(g, key);
  }
  delivery_->Post(*counted);
  StartInterval(key);
}

}  // namespace zell
