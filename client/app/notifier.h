#pragma once
// Desktop notifications. Whether to notify, and how often, is decided by the
// inbound handlers and notice_policy.h; this only delivers:
// org.freedesktop.Notifications.Notify on the session bus, app name "zell",
// the body escaped so that message text cannot inject markup. Safe to call
// from any thread; never waits for an answer, and with no notification
// service nothing fails.
#include <QDBusPendingCall>
#include <QString>
#include <map>
#include <mutex>

namespace zell {

struct Notification {
  QString title;
  QString content;
  // The group the notification belongs to; empty: none.
  QString group;
  // Takes the place of the group's last notification on the desktop, so
  // that one stands for many; else it is shown beside it.
  bool replacesLast = false;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void Post(const Notification& notification) = 0;
};

class DesktopNotifier : public Notifier {
 public:
  void Post(const Notification& notification) override;

 private:
  std::mutex mu_;
  // The last call of each group: its answer, once there, holds the id that
  // the next notification of the group replaces. Groups are the rooms of
  // the tabs, so the map stays small.
  std::map<QString, QDBusPendingCall> lastOfGroup_;  // under mu_
};

// Escapes text for the notification body, which servers may read as markup.
QString EscapeNotificationBody(const QString& text);

}  // namespace zell
