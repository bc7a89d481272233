#include "app/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zell {

QString EscapeNotificationBody(const QString& text) { return text.toHtmlEscaped(); }

void DesktopNotifier::Post(const Notification& n) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;  // no desktop session: nothing to notify
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  std::lock_guard lock(mu_);
  // The answer to the group's last call arrives on Qt's bus thread; one that
  // has not arrived yet is not waited for: the notification is then a new one.
  uint replaces = 0;
  if (auto last = lastOfGroup_.find(n.group);
      n.replacesLast && !n.group.isEmpty() && last != lastOfGroup_.end()) {
    QDBusPendingReply<uint> answer = last->second;
    if (answer.isFinished() && answer.isValid()) replaces = answer.value();
  }
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  // The summary is plain text by the protocol; only the body may be markup.
  call << QStringLiteral("zell") << replaces << QString() << n.title << EscapeNotificationBody(n.content)
       << QStringList() << QVariantMap() << int(-1);
  call.setAutoStartService(true);
  // Neither waits: both are thread-safe and return at once.
  if (n.group.isEmpty()) {
    bus.send(call);
    return;
  }
  lastOfGroup_.insert_or_assign(n.group, bus.asyncCall(call));
}

}  // namespace zell
