// Desktop notifications reach the session bus's notification service with
// the app name and an escaped body, from any thread; without a service,
// posting fails quietly.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>
#include <thread>

#include "app/notifier.h"
#include "support/private_bus.h"

class NotifierTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void noServiceIsHarmless();
  void postsFromAnotherThread();
  void aGroupReplacesItsLastNotification();
  void escapesTheBody_data();
  void escapesTheBody();
};

void NotifierTest::noServiceIsHarmless() {
  zell::DesktopNotifier notifier;
  notifier.Post({QStringLiteral("lost"), QStringLiteral("body"), {}, false});  // nobody owns the name yet
  // A blocking call on the same connection returns after the bus has routed
  // the post before it, which therefore found no service.
  QDBusConnectionInterface* busInterface = QDBusConnection::sessionBus().interface();
  QVERIFY(busInterface != nullptr);
  QVERIFY(!busInterface->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value());
  // The failed post left the notifier working, and was not kept for later.
  testsupport::FakeNotificationService service;
  QVERIFY(service.Register());
  notifier.Post({QStringLiteral("kept"), QStringLiteral("body"), {}, false});
  QTRY_COMPARE_WITH_TIMEOUT(service.Calls().size(), std::size_t(1), 5000);
  QCOMPARE(service.Calls().front().summary, QStringLiteral("kept"));
  QTest::qWait(50);
  QCOMPARE(service.Calls().size(), std::size_t(1));
}

void NotifierTest::postsFromAnotherThread() {
  testsupport::FakeNotificationService service;
  QVERIFY(service.Register());
  std::thread([] {
    zell::DesktopNotifier().Post(
        {QStringLiteral("Mentioned in room@c.test"), QStringLiteral("hi <b>you</b> & me"), {}, false});
  }).join();
  QTRY_COMPARE_WITH_TIMEOUT(service.Calls().size(), std::size_t(1), 5000);
  auto call = service.Calls().front();
  QCOMPARE(call.appName, QStringLiteral("zell"));
  QCOMPARE(call.summary, QStringLiteral("Mentioned in room@c.test"));
  QCOMPARE(call.body, QStringLiteral("hi &lt;b&gt;you&lt;/b&gt; &amp; me"));
}

// The service's id of a group's last notification is the one the next
// replaces when it says so; other groups, and notifications of no group,
// stand alone.
void NotifierTest::aGroupReplacesItsLastNotification() {
  testsupport::FakeNotificationService service;
  QVERIFY(service.Register());
  zell::DesktopNotifier notifier;
  // The id the service was asked to replace; ~0 when the call never came.
  auto post = [&](const char* title, const char* group, bool replaces = true) -> uint {
    const std::size_t before = service.Calls().size();
    notifier.Post({QString::fromLatin1(title), QStringLiteral("b"), QString::fromLatin1(group), replaces});
    if (!QTest::qWaitFor([&] { return service.Calls().size() == before + 1; }, 5000)) return ~0u;
    // The service's answer travels back before the next post looks for it.
    QTest::qWait(50);
    return service.Calls().back().replacesId;
  };
  QCOMPARE(post("one", "room"), 0u);         // id 1
  QCOMPARE(post("alone", ""), 0u);           // id 2
  QCOMPARE(post("other", "elsewhere"), 0u);  // id 3
  QCOMPARE(post("two", "room"), 1u);         // id 4
  QCOMPARE(post("three", "room"), 4u);       // id 5
  QCOMPARE(post("again", "elsewhere"), 3u);
  // One that stands beside the last still becomes the one to replace.
  QCOMPARE(post("beside", "room", false), 0u);  // id 7
  QCOMPARE(post("after", "room"), 7u);
}

void NotifierTest::escapesTheBody_data() {
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("out");
  QTest::newRow("plain") << QStringLiteral("hello") << QStringLiteral("hello");
  QTest::newRow("markup") << QStringLiteral("<a href='x'>y</a>")
                          << QStringLiteral("&lt;a href='x'&gt;y&lt;/a&gt;");
  QTest::newRow("entity") << QStringLiteral("&amp;") << QStringLiteral("&amp;amp;");
  QTest::newRow("quote") << QStringLiteral("\"q\"") << QStringLiteral("&quot;q&quot;");
}

void NotifierTest::escapesTheBody() {
  QFETCH(QString, in);
  QFETCH(QString, out);
  QCOMPARE(zell::EscapeNotificationBody(in), out);
}

int main(int argc, char** argv) {
  testsupport::PrivateSessionBus bus;  // before the application connects
  if (!bus.Ok()) {
    qWarning("dbus-daemon could not be started");
    return 1;
  }
  QCoreApplication app(argc, argv);
  NotifierTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_notifier.moc"
