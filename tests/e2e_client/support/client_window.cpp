/*
 * Assembles the desktop client's login, state, XMPP client, window and connection task in
 * dependency order, then gives tests handles to drive and inspect them. Connecting happens on the
 * task's thread, while the UI thread polls through WaitUntil, which pumps Qt events so that
 * dialogs and queued steps can run. Three atomics link the two threads and let teardown tell when
 * no attempt is in flight. Teardown stops the task first, then drains events around the client's
 * destruction while the state still exists. The free functions supply the shared bed, an image
 * server, unique room names and simple text checks on stanzas and logs.
 */
#include "support/client_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "app/handlers.h"
#include "app/main_window.h"
#include "app/send.h"
#include "internal/client_access.h"
#include "support/connected_client.h"
#include "support/widgets.h"

namespace e2eclient {

std::expected<std::unique_ptr<ClientWindow>, std::string> ClientWindow::Open(const WindowOptions& options) {
  // The constructor is private, so std::make_unique cannot be used here. If CreateClient fails
  // below, the destructor runs with task_ and client_ still null and skips StopConnecting, which
  // dereferences client_.
  std::unique_ptr<ClientWindow> win(new ClientWindow);
  win->login_ = std::make_unique<sdk::LoginInfo>(zelltest::BedLogin(options.user, options.displayName, options.rooms));
  const sdk::LoginInfo& login = *win->login_;

  win->state_ = std::make_unique<zell::AppState>();
  zell::AppState& state = *win->state_;
  state.a = qApp;
  zell::InboundHandlers handlers =
      zell::MakeInboundHandlers(state, login, nullptr, options.catchUp, options.notices);
  auto created = sdk::CreateClient(login, std::move(handlers.dm), std::move(handlers.groupMessage),
                                   std::move(handlers.chatstate), std::move(handlers.deliveryReceipt),
                                   std::move(handlers.readReceipt), options.deadlines, options.client);
  if (!created) return std::unexpected("CreateClient: " + created.error().text());
  win->client_ = std::move(*created);
  // All handlers are attached before the task starts, so they are in place when the first Connect
  // runs.
  win->client_->roomJoinHandler = std::move(handlers.roomJoin);
  zell::InstallRoomHandlers(*win->client_, handlers);
  zell::BuildMainWindow(state, login, *win->client_);
  zell::AddConfiguredRoomTabs(state, login);

  // The callbacks keep this raw pointer. Returning the unique_ptr does not move the object, and
  // the destructor ends the task before the members go away.
  ClientWindow* self = win.get();
  auto connect = [self]() -> xmpp::Result<void> {
    // busy_ is set before stopping_ is read, while StopConnecting sets stopping_ before it reads
    // busy_. At least one side therefore sees the other's store: either the stop waits for this
    // attempt or the attempt gives up here.
    self->busy_.store(true);
    if (self->stopping_.load()) {
      self->busy_.store(false);
      return {};
    }
    xmpp::Result<void> ended = self->client_->Connect();
    ++self->connectsEnded_;
    // After an error busy_ stays true, because the reconnect question still has to be answered;
    // the answer callback below clears it.
    if (ended) self->busy_.store(false);
    return ended;
  };
  auto declined = [&state] { zell::ShowEveryNotEchoed(state); };
  auto ask = [self, ask = zell::AskToReconnectWith(state.w.get(), declined)](const xmpp::Error& error,
                                                                  std::function<void(bool)> answer) {
    ask(error, [self, answer = std::move(answer)](bool again) {
      // Handed over before busy_ drops, so a stop sees either a running
      // attempt or a task that will look at the connection flag next.
      answer(again);
      self->busy_.store(false);
    });
  };
  win->task_ = std::make_unique<zell::ConnectionTask>(state.connection, connect, ask, options.pacing,
                                                      zell::ShowNoticesIn(state.w.get()));
  // The handler dereferences task_, so it is installed after the task is built, yet before Start
  // can lead to a session.
  win->client_->sessionStartHandler = [self](sdk::XmppClient&) { self->task_->SessionStarted(); };
  win->task_->Start();
  state.w->show();
  return win;
}

void ClientWindow::StopConnecting() {
  stopping_.store(true);
  state_->connection.store(false);
  // One pass is not enough: a dialog or a session may appear after the stop was requested. Each
  // poll answers the question if it shows and closes the current session, if there is one, which
  // lets a blocked Connect return.
  WaitUntil(
      [this] {
        if (auto* box = zelltest::VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) {
          zelltest::ClickButton(*box, QStringLiteral("No"));
        }
        if (auto session = client_->Session.load()) session->Close();
        return !busy_.load();
      },
      30s);
  task_.reset();  // joins: the loop sees the cleared flag and ends
}

// The order matters: events queued by the joined tasks run while the client still exists, and
// those queued during the client's shutdown run while the state still exists. login_ is declared
// first and so outlives both.
ClientWindow::~ClientWindow() {
  if (task_) StopConnecting();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != state_->w.get() && w->isVisible()) w->close();
  }
  state_->tasks.JoinAll();
  QCoreApplication::processEvents();
  client_.reset();  // joins the client's own tasks; nothing queues after this
  QCoreApplication::processEvents();
  state_.reset();
}

std::shared_ptr<xmpp::Session> ClientWindow::Session() const { return client_->Session.load(); }

bool ClientWindow::Joined(const std::string& room) const { return sdk::internal::ClientAccess::mucChannels(*client_).Get(room) != nullptr; }

std::shared_ptr<zell::MucTab> ClientWindow::Tab(const std::string& key) const { return state_->chatTabs.Find(key); }

QListView& ClientWindow::List(const zell::MucTab& tab) const { return *tab.Scroller; }

int ClientWindow::Rows(const zell::MucTab& tab) const { return List(tab).model()->rowCount(); }

// Comparing the current widget afterwards confirms the switch took effect, since setCurrentWidget
// reports nothing itself.
bool ClientWindow::SelectTab(const std::string& key) {
  auto tab = Tab(key);
  if (!tab || !tab->Scroller) return false;
  state_->tabs->setCurrentWidget(tab->Scroller);
  return state_->tabs->currentWidget() == tab->Scroller;
}

// Scrolling comes first because visualRect is in viewport coordinates, and the centre of an
// off-screen row would lie outside the viewport. The click goes to the viewport, the widget that
// receives an item view's mouse events.
void ClientWindow::ClickRow(const zell::MucTab& tab, int row) {
  QListView& list = List(tab);
  const QModelIndex index = list.model()->index(row, 0);
  list.scrollTo(index);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualRect(index).center());
}

QAction* ClientWindow::Action(const char* objectName) const {
  return state_->w->findChild<QAction*>(QString::fromLatin1(objectName));
}

// The result is dereferenced unchecked, so the window must contain a child with this name; Action
// instead returns nullptr when nothing matches.
QPlainTextEdit& ClientWindow::Entry() const { return *state_->w->findChild<QPlainTextEdit*>(QStringLiteral("entry")); }

QPushButton& ClientWindow::SendButton() const {
  return *state_->w->findChild<QPushButton*>(QStringLiteral("sendbtn"));
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout. processEvents returns at once when nothing is pending, and the short sleep keeps the
// loop from spinning.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qSleep(5);
  }
  return true;
}

QMessageBox* AwaitBox(const char* objectName, std::chrono::milliseconds timeout) {
  QMessageBox* box = nullptr;
  WaitUntil([&] { return (box = zelltest::VisibleTopLevel<QMessageBox>(objectName)) != nullptr; }, timeout);
  return box;
}

// Waits in 20 ms slices so the UI thread is never held long by the peer. On timeout the caller
// gets the error of the last slice.
std::expected<std::string, std::string> WaitForPeer(zelltest::Peer& peer,
                                                    const std::function<bool(const std::string&)>& match,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto line = peer.WaitFor(match, 20ms);
    if (line || std::chrono::steady_clock::now() >= deadline) return line;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// ADD_FAILURE records the failure without leaving the test, so callers must check for nullptr
// before going on.
zelltest::Bed* SharedBed(const zelltest::BedOptions& options) {
  auto bed = zelltest::Shared(options);
  if (!bed) {
    ADD_FAILURE() << bed.error();
    return nullptr;
  }
  return *bed;
}

std::expected<zelltest::ChildProcess, std::string> StartImageServer(const zelltest::Bed& bed, const QString& dir) {
  const std::string certs = std::filesystem::path(bed.CaFile()).parent_path().string();
  auto server = zelltest::ChildProcess::Spawn(
      {"/usr/bin/python3", zelltest::ScriptsDir() + "/image_server.py", "--cert", certs + "/example.test.pem", "--key",
       certs + "/example.test.key", "--dir", dir.toStdString(), "--port", std::to_string(kImagePort)},
      bed.Dir() + "/image_server.log");
  if (!server) return server;
  // A spawned process may not have bound its port yet, so connections are tried until one
  // succeeds.
  const bool listening = WaitUntil([] {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), kImagePort);
    return probe.waitForConnected(200);
  });
  if (!listening) return std::unexpected(std::string("the image server does not listen"));
  return server;
}

// Certificates already present are skipped, so repeated calls do not grow the list. Only
// connections configured after this call pick up the new default.
void TrustBedCaInQt(const zelltest::Bed& bed) {
  const auto ca = QSslCertificate::fromPath(QString::fromStdString(bed.CaFile()));
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  for (const QSslCertificate& cert : ca) {
    if (!conf.caCertificates().contains(cert)) conf.addCaCertificate(cert);
  }
  QSslConfiguration::setDefaultConfiguration(conf);
}

// The process id separates parallel test programs and the counter separates calls, whatever the
// stem: in process 4242, "lobby" then "hall" give "lobby-4242-0" and "hall-4242-1".
std::string FreshRoom(const std::string& stem) {
  static std::atomic<int> counter{0};
  return zelltest::Bed::Room(stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
}

// A plain text search, not an XML parser; entities in the value stay as written. For <message
// id='7'> with tag "message" and name "id", after is 8, the key " id='" is found at 0 in the
// remainder, and the text from 5 up to the quote at 6 gives "7".
std::string AttributeOf(const std::string& xml, const std::string& tag, const std::string& name) {
  for (std::size_t at = xml.find("<" + tag); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
    const std::size_t after = at + 1 + tag.size();
    // Whitespace must follow the tag name, so a search for "a" does not stop at "<archive".
    if (after >= xml.size() || (xml[after] != ' ' && xml[after] != '\t' && xml[after] != '\n')) continue;
    const std::size_t end = xml.find('>', after);
    const std::string element = xml.substr(after, end == std::string::npos ? std::string::npos : end - after);
    for (char quote : {'\'', '"'}) {
      // The leading space keeps "id" from matching the end of a longer name such as "stanzaid".
      const std::string key = " " + name + "=" + quote;
      const std::size_t k = element.find(key);
      if (k == std::string::npos) continue;
      const std::size_t v = k + key.size();
      const std::size_t close = element.find(quote, v);
      if (close != std::string::npos) return element.substr(v, close - v);
    }
    return {};
  }
  return {};
}

long Count(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// Keeps the captured order and drops other output: "zell.client: joined" becomes "joined".
std::vector<std::string> ClientLogLines(const zelltest::OutputCapture& out) {
  static constexpr std::string_view kPrefix = "zell.client: ";
  std::vector<std::string> lines;
  for (const std::string& line : out.StderrLines()) {
    if (line.starts_with(kPrefix)) lines.push_back(line.substr(kPrefix.size()));
  }
  return lines;
}

}  // namespace e2eclient
