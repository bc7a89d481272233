#pragma once
// The desktop client's main window wired as the program wires it (inbound
// handlers, CreateClient, BuildMainWindow, the configured room tabs and the
// connection task), connected to the test bed's server, for end-to-end tests
// that drive the real widgets.
//
//   auto win = e2eclient::ClientWindow::Open({.rooms = {room}});
//   ASSERT_TRUE(win) << win.error();
//   ASSERT_TRUE(e2eclient::WaitUntil([&] { return (*win)->Joined(room); }));
//
// Everything here runs on the test's main thread, which is the UI thread:
// waits pump the Qt event loop so queued steps and dialogs run meanwhile.
#include <QAction>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/catch_up.h"
#include "app/connection_task.h"
#include "app/dialogs.h"
#include "app/notice_policy.h"
#include "app/tabs.h"
#include "sdk/client.h"
#include "support/bed.h"
#include "support/output_capture.h"

namespace e2eclient {

using namespace std::chrono_literals;

struct WindowOptions {
  std::string user = "user1";
  std::string displayName = "alice";
  std::vector<std::string> rooms{};
  zell::CatchUpLimits catchUp{};
  // Every notification at once unless a test asks for the program's pace.
  zell::NoticeLimits notices{.interval = std::chrono::milliseconds(0)};
  sdk::ClientOptions client{};
  zell::ReconnectPacing pacing{};
  sdk::Deadlines deadlines{};
};

class ClientWindow {
 public:
  // Builds and shows the window and starts the connection task (it does not
  // wait for the connection).
  static std::expected<std::unique_ptr<ClientWindow>, std::string> Open(const WindowOptions& options);
  // Stops the connection task (closing the session, answering "No" to a
  // reconnect question), then tears everything down.
  ~ClientWindow();
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;

  zell::AppState& State() { return *state_; }
  sdk::XmppClient& Client() { return *client_; }
  const sdk::LoginInfo& Login() const { return *login_; }
  QMainWindow& Window() { return *state_->w; }

  // The session's current value, or nullptr.
  std::shared_ptr<xmpp::Session> Session() const;
  // True once `room` is among the rooms joined at connection time.
  bool Joined(const std::string& room) const;
  // Calls of Connect that have returned so far.
  int ConnectsEnded() const { return connectsEnded_.load(); }

  std::shared_ptr<zell::MucTab> Tab(const std::string& key) const;
  QListView& List(const zell::MucTab& tab) const;
  // Rows the tab's list shows.
  int Rows(const zell::MucTab& tab) const;
  // Makes the tab under `key` the current one; false when there is none.
  bool SelectTab(const std::string& key);
  // Clicks the middle of `row` in the tab's list, as the user selects it.
  void ClickRow(const zell::MucTab& tab, int row);

  // Menu items and the compose bar, by object name.
  QAction* Action(const char* objectName) const;
  QPlainTextEdit& Entry() const;
  QPushButton& SendButton() const;

 private:
  ClientWindow() = default;
  void StopConnecting();

  std::unique_ptr<sdk::LoginInfo> login_;
  std::unique_ptr<zell::AppState> state_;
  std::unique_ptr<sdk::XmppClient> client_;
  std::unique_ptr<zell::ConnectionTask> task_;
  // The connection task's progress, written on its thread and read here.
  // busy_ is true from the start of a Connect call until it ends in order or
  // the reconnect question is answered: while it is false after stopping_,
  // the task cannot start another attempt.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> busy_{false};
  std::atomic<int> connectsEnded_{0};
};

// Pumps the Qt event loop until `done` holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// The visible message box with this object name once it shows, else nullptr.
QMessageBox* AwaitBox(const char* objectName, std::chrono::milliseconds timeout = 20s);

// Peer::WaitFor that keeps the Qt event loop running meanwhile.
std::expected<std::string, std::string> WaitForPeer(zelltest::Peer& peer,
                                                    const std::function<bool(const std::string&)>& match,
                                                    std::chrono::milliseconds timeout = 20s);

// The shared bed of this binary, or a failed test's message.
zelltest::Bed* SharedBed(const zelltest::BedOptions& options = {});

// Adds the bed's CA to Qt's default TLS configuration. Qt reads only the
// system certificate folders, not OpenSSL's SSL_CERT_FILE that Bed::Start
// sets for the XMPP connection, so HTTPS through Qt needs this.
void TrustBedCaInQt(const zelltest::Bed& bed);

// The port tests/testbed/image_server.py serves on.
inline constexpr int kImagePort = 8443;

// tests/testbed/image_server.py on the bed's images name, serving `dir`
// (it writes zell.png, 320 by 200, into it); returns once it listens.
std::expected<zelltest::ChildProcess, std::string> StartImageServer(const zelltest::Bed& bed, const QString& dir);

// A room address unique to this process and call, made of `stem`.
std::string FreshRoom(const std::string& stem);

// How many of `lines` start with `prefix`.
long Count(const std::vector<std::string>& lines, const std::string& prefix);

// The lines of the client's "zell.client" category among what `out` caught
// of standard error (every end-to-end program turns the category on), each
// without the category's prefix.
std::vector<std::string> ClientLogLines(const zelltest::OutputCapture& out);

// The value of attribute `name` of the first element `tag` in `xml`
// (attributes in single or double quotes), or empty.
std::string AttributeOf(const std::string& xml, const std::string& tag, const std::string& name);

}  // namespace e2eclient
