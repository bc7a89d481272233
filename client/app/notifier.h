#pragma once
// Desktop notifications. Whether to notify is decided by the inbound
// handlers; this only delivers: org.freedesktop.Notifications.Notify on the
// session bus, app name "zell", the body escaped so that message text cannot
// inject markup. Safe to call from any thread; never waits for an answer, and
// with no notification service nothing fails.
#include <QString>

namespace zell {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void Post(const QString& title, const QString& content) = 0;
};

class DesktopNotifier : public Notifier {
 public:
  void Post(const QString& title, const QString& content) override;
};

// Escapes text for the notification body, which servers may read as markup.
QString EscapeNotificationBody(const QString& text);

}  // namespace zell
