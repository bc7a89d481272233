#include "private_bus.h"

#include <QDBusMessage>
#include <QProcess>
#include <csignal>
#include <cstdlib>

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() {
  QProcess daemon;
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
  // With --fork the started process exits once the daemon runs in the background, so its end means
  // that the address and pid are printed.
  if (!daemon.waitForFinished(10000)) return;
  const QStringList lines =
      QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.size() < 2) return;
  address_ = lines[0].trimmed();
  pid_ = lines[1].trimmed().toLong();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

PrivateSessionBus::~PrivateSessionBus() {
  // The forked daemon is no longer the QProcess's child, so it is ended by pid. The test matters:
  // kill with 0 would signal the caller's own process group.
  if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGTERM);
}

bool FakeNotificationService::Register() {
  QDBusConnection bus =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
  if (!bus.isConnected()) return false;
  if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) return false;
  return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots);
}

std::vector<Notification> FakeNotificationService::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString&,
                                     const QString& summary, const QString& body, const QStringList&,
                                     const QVariantMap&, int) {
  std::lock_guard lock(mu_);
  calls_.push_back({appName, summary, body, replacesId});
  // Ids count from 1, so the call answered with id 3 is at index 2 of Calls().
  return static_cast<uint>(calls_.size());
}

namespace {
const QString kPortalConnection = QStringLiteral("fake-portal");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
}  // namespace

bool FakeSettingsPortal::Register() {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPortalConnection);
  if (!bus.isConnected()) return false;
  if (!bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) return false;
  return bus.registerObject(kPortalPath, this, QDBusConnection::ExportAllSlots);
}

bool FakeSettingsPortal::SetColorScheme(uint colorScheme) {
  // Stored before the signal goes out, so a listener that answers the signal with a Read gets the
  // new value.
  colorScheme_ = colorScheme;
  QDBusMessage changed =
      QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                 QStringLiteral("SettingChanged"));
  changed << kAppearance << kColorScheme << QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme)));
  // Looks up the connection Register opened; without one, send returns false.
  return QDBusConnection(kPortalConnection).send(changed);
}

QDBusVariant FakeSettingsPortal::Read(const QString& ns, const QString& key) {
  if (ns != kAppearance || key != kColorScheme) {
    // The error is the reply the caller gets; the empty value returned after it is not sent.
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
    return {};
  }
  // The number is wrapped twice, so a caller unwraps two variants here but only one in the
  // SettingChanged signal.
  return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme_))));
}

}  // namespace testsupport
