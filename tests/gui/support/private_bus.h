#pragma once
// A private D-Bus session bus for one test program, a fake notification
// service on it that records every Notify call, and a fake settings portal
// whose colour scheme the test switches.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <mutex>
#include <vector>

namespace testsupport {

// Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it. Create it
// before the QApplication. Stops the daemon when destroyed.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  bool Ok() const { return pid_ > 0; }
  QString Address() const { return address_; }

 private:
  QString address_;
  long pid_ = -1;
};

struct Notification {
  QString appName;
  QString summary;
  QString body;
  uint replacesId = 0;
};

class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Registers on its own connection to the session bus.
  bool Register();
  std::vector<Notification> Calls() const;

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }

 private:
  mutable std::mutex mu_;
  std::vector<Notification> calls_;
};

// org.freedesktop.portal.Settings as the desktop portal serves it: Read of
// org.freedesktop.appearance color-scheme (1 dark, 2 light), and the
// SettingChanged signal when the test switches it. UI thread of the test.
class FakeSettingsPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  explicit FakeSettingsPortal(uint colorScheme) : colorScheme_(colorScheme) {}
  // Takes the portal's name on its own connection to the session bus.
  bool Register();
  // Changes the scheme and announces it as the portal does.
  bool SetColorScheme(uint colorScheme);

 public Q_SLOTS:
  // The value wrapped twice, as the portal's Read has always answered.
  QDBusVariant Read(const QString& ns, const QString& key);

 private:
  uint colorScheme_;
};

}  // namespace testsupport
