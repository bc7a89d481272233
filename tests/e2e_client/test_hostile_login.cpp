// Hostile servers at login, into the real window: a table of scripted
// servers (tests/testbed/fake_server.py) and one real server that changes
// what it offers. For each: the process lives, the login ends with the
// stated error in the "disconnected" dialog (or, for a server that ends
// every session at once, the reconnection waits and the window says so),
// nothing goes out that should not, and the window answers a key press
// within 100 ms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/connection_status.h"
#include "support/client_window.h"
#include "support/output_capture.h"
#include "support/widgets.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::ClientWindow;
using e2eclient::WaitUntil;
using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

const QString kPrefix = QStringLiteral("the client disconnected. would you like to try and reconnect?\nreason:\n");

// A key press reaches the widget that has the focus (the dialog's button
// while the dialog is open, else the entry) and the event loop turns again
// within 100 ms.
void ExpectKeyPressAnswered(ClientWindow& win) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) target = &win.Entry();
  const auto start = std::chrono::steady_clock::now();
  bool turned = false;
  QTimer::singleShot(0, [&turned] { turned = true; });
  QTest::keyClick(target, Qt::Key_Shift);
  while (!turned && std::chrono::steady_clock::now() - start < 1s) QCoreApplication::processEvents();
  EXPECT_TRUE(turned);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Reason(QMessageBox& box) {
  const QString text = box.text();
  EXPECT_TRUE(text.startsWith(kPrefix)) << text.toStdString();
  return text.mid(kPrefix.size()).toStdString();
}

// In the order given, each after the one before.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const auto& part : parts) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "\"" << part << "\" not (in order) in: " << text;
    at = found + part.size();
  }
}

TEST(HostileLogin, FailedLoginsSayWhy) {
  struct Case {
    const char* name;
    zelltest::BedOptions bed;
    // Parts of the dialog's reason, in this order.
    std::vector<std::string> reason;
  };
  const std::string tls = ": tls handshake: certificate verify failed: hostname mismatch";
  const std::vector<Case> cases = {
      // 5223 presents another name's certificate, 5222 is not served: the
      // certificate is the reason, the refusal comes after it.
      {"bad certificate, fallback refused",
       {.profile = "bad-cert-refused"},
       {"Could not connect stage 1 - dial tcp example.test:5223" + tls, " (also tried: ",
        "example.test:5222: connection refused)"}},
      // 5222 connects and resets the stream in the negotiation.
      {"bad certificate, fallback reset",
       {.profile = "bad-cert-reset"},
       {"Could not connect stage 2 - dial tcp example.test:5223" + tls, " (also tried: ", "example.test:5222: ",
        "connection reset by peer)"}},
      {"another account bound",
       {.profile = "bind-other"},
       {"Could not connect stage 2 - bind: the server bound \"mallory@evil.example/x\", which is not the account "
        "user1@example.test"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* bed = e2eclient::SharedBed(c.bed);
    ASSERT_NE(bed, nullptr);
    zelltest::OutputCapture out;
    auto win = ClientWindow::Open({.rooms = {zelltest::Bed::Room("hostile-login")}});
    ASSERT_TRUE(win) << win.error();
    QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
    ASSERT_NE(box, nullptr) << "no dialog";
    ExpectInOrder(Reason(*box), c.reason);
    ExpectKeyPressAnswered(**win);
    EXPECT_EQ((*win)->ConnectsEnded(), 1);
    EXPECT_EQ(zell::ConnectionStatus((*win)->Window()), QString());
    ASSERT_TRUE(ClickButton(*box, QStringLiteral("No")));
    ASSERT_TRUE(WaitUntil([&] { return !(*win)->State().connection.load(); }));
    EXPECT_TRUE((*win)->Window().isVisible());
    // No room is joined, no presence goes out under the address bound.
    EXPECT_EQ(out.Stdout().find("Joining muc"), std::string::npos) << out.Stdout();
    win->reset();
    const std::string log = ReadFile(bed->Dir() + "/fake_server.log");
    EXPECT_EQ(log.find("after bind: <presence"), std::string::npos) << log;
    EXPECT_EQ(log.find("after bind: <iq"), std::string::npos) << log;
    out.Stop();
  }
}

// A server that takes half a second before its features and ends every session
// right after login: each reconnection waits, and the window says so.
TEST(HostileLogin, SlowLoginThenCloseIsPacedAndShown) {
  auto* bed = e2eclient::SharedBed({.profile = "slow-login"});
  ASSERT_NE(bed, nullptr);
  // Shorter than the slow login: measured from the start of dialing, every
  // session would look long and be followed at once.
  auto win = ClientWindow::Open({.pacing = {.shortSession = 300ms, .firstDelay = 1s, .maxDelay = 1s}});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->ConnectsEnded() == 1; }, 30s));
  const QString waiting = QStringLiteral("; connecting again in 1 s");
  ASSERT_TRUE(WaitUntil([&] { return zell::ConnectionStatus((*win)->Window()).endsWith(waiting); }, 5s))
      << zell::ConnectionStatus((*win)->Window()).toStdString();
  EXPECT_TRUE(zell::ConnectionStatus((*win)->Window()).startsWith(QStringLiteral("the server ended the session ")));
  ExpectKeyPressAnswered(**win);
  // The pause holds: no second login meanwhile.
  EXPECT_FALSE(WaitUntil([&] { return (*win)->ConnectsEnded() > 1; }, 700ms));
  // Then the next attempt, shown while its slow login runs, and the next wait.
  bool connectingShown = false;
  ASSERT_TRUE(WaitUntil([&] {
    connectingShown = connectingShown || zell::ConnectionStatus((*win)->Window()) == QStringLiteral("connecting again");
    return (*win)->ConnectsEnded() == 2;
  }, 30s));
  EXPECT_TRUE(connectingShown);
  ASSERT_TRUE(WaitUntil([&] { return zell::ConnectionStatus((*win)->Window()).contains(QStringLiteral("2 times in a row")); },
                        5s))
      << zell::ConnectionStatus((*win)->Window()).toStdString();
  EXPECT_EQ(VisibleTopLevel(zell::kConfirmationDialog), nullptr);
  // One "bound" line a login (the log goes on from earlier profiles).
  const std::string log = ReadFile(bed->Dir() + "/fake_server.log");
  int logins = 0;
  for (std::size_t at = 0; (at = log.find("bound user1@example.test/", at)) != std::string::npos; ++at) ++logins;
  EXPECT_EQ(logins, 2) << log;
}

// A real server that offered SCRAM at the first login and only PLAIN after a
// restart (a relay that strips SCRAM looks so) is not given the password.
TEST(HostileLogin, FewerMechanismsThanAtTheFirstLoginAreRefused) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  auto win = ClientWindow::Open({});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Session() != nullptr; }, 30s)) << "not connected";
  const std::string first = (*win)->Session()->Info().strongestOffered;
  ASSERT_TRUE(first.starts_with("SCRAM-SHA-1")) << first;

  ASSERT_TRUE(bed->Restart({.profile = "plain-only"}));
  QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
  ASSERT_NE(box, nullptr) << "the lost session was not reported";
  ASSERT_TRUE(ClickButton(*box, QStringLiteral("Yes")));
  ASSERT_TRUE(WaitUntil([&] { return (*win)->ConnectsEnded() == 2; }, 30s));
  box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
  ASSERT_NE(box, nullptr) << "the downgraded login was not reported";
  ExpectInOrder(Reason(*box), {"Could not connect stage 2 - sasl: the server offered " + first +
                                   " at the first login, now only PLAIN: a downgrade may be under way; the password "
                                   "was not sent"});
  ExpectKeyPressAnswered(**win);
  ASSERT_TRUE(ClickButton(*box, QStringLiteral("No")));
  win->reset();
  // The restarted server saw the client and never its login.
  const std::string log = bed->ServerLog();
  EXPECT_NE(log.find("Client connected"), std::string::npos) << log;
  EXPECT_EQ(log.find("Authenticated as user1@example.test"), std::string::npos) << log;
  ASSERT_TRUE(bed->Restart({}));
}

}  // namespace
