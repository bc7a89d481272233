#include "app/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace zell {

QString EscapeNotificationBody(const QString& text) { return text.toHtmlEscaped(); }

void DesktopNotifier::Post(const QString& title, const QString& content) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;  // no desktop session: nothing to notify
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  // The summary is plain text by the protocol; only the body may be markup.
  call << QStringLiteral("zell") << uint(0) << QString() << title << EscapeNotificationBody(content)
       << QStringList() << QVariantMap() << int(-1);
  // Fire and forget: QDBusConnection::send is thread-safe and does not wait.
  call.setAutoStartService(true);
  bus.send(call);
}

}  // namespace zell
