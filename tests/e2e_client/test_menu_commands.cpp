// The menu commands that talk to the server, driven through their dialogs
// in the real window: joining a room (its tab comes at once, the occupants
// see us arrive) and uploading a file to the bed's upload service (the link
// lands in the clipboard and serves the same bytes); uploading to slots of a
// scripted slot service: URLs that are not https send nothing and end in
// the upload error, a held PUT shows its progress and ends on Cancel or at
// its deadline.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

#include "../unit/sdk/support/http_server.h"
#include "app/upload_progress.h"
#include "sdk/upload.h"
#include "support/client_window.h"
#include "support/connected_client.h"
#include "support/widgets.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::ClientWindow;
using e2eclient::WaitForPeer;
using e2eclient::WaitUntil;
using zelltest::JsonField;
using zelltest::VisibleTopLevel;

// Both tests trigger a menu action, poll until its dialog is visible, operate that dialog's
// widgets and then check the effect from outside the window: the join through the presence a
// second occupant receives, the upload through a separate HTTPS download. Each waits first for
// what its action depends on, a session or an upload service.
TEST(MenuCommands, JoinARoomMakesItsTabAtOnceAndTheOccupantsSeeUs) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("joined-later");
  auto peer = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(peer) << peer.error();
  ASSERT_TRUE((*peer)->Join(room, "bob"));
  auto win = ClientWindow::Open({.displayName = "alice"});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Session() != nullptr; })) << "not connected";

  (*win)->Action("mib")->trigger();
  QDialog* form = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (form = VisibleTopLevel<QDialog>(zell::kFormDialog)) != nullptr; }));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("join a MUC"));
  auto* nick = form->findChild<QLineEdit*>(QStringLiteral("nickEntry"));
  auto* address = form->findChild<QLineEdit*>(QStringLiteral("roomEntry"));
  ASSERT_TRUE(nick && address);
  EXPECT_EQ(nick->text(), QStringLiteral("alice"));
  QTest::keyClicks(address, QString::fromStdString(room));
  auto* join = form->findChild<QPushButton*>(QStringLiteral("confirm"));
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->text(), QStringLiteral("join"));
  // Counted just before the click, so it is also the index where the new tab must appear: with one
  // tab before, the new one is at index 1.
  const int tabsBefore = (*win)->State().tabs->count();
  QTest::mouseClick(join, Qt::LeftButton);

  // The tab does not wait for the server's answer.
  auto tab = (*win)->Tab(room);
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->isMuc);
  EXPECT_EQ(tab->Nick, "alice");
  ASSERT_EQ((*win)->State().tabs->count(), tabsBefore + 1);
  EXPECT_EQ((*win)->State().tabs->tabText(tabsBefore).toStdString(), room.substr(0, room.find('@')));

  // An available presence carries no type in XMPP, so the match rules out the types for leaving
  // and for a refused join instead of asking for a particular one.
  auto seen = WaitForPeer(**peer, [&](const std::string& line) {
    return JsonField(line, "event") == "presence" && JsonField(line, "from") == room + "/alice" &&
           JsonField(line, "type") != "unavailable" && JsonField(line, "type") != "error";
  });
  EXPECT_TRUE(seen) << seen.error();
  EXPECT_EQ(VisibleTopLevel(zell::kErrorDialog), nullptr);
}

TEST(MenuCommands, UploadAFileCopiesALinkThatServesItsBytes) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  e2eclient::TrustBedCaInQt(*bed);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QByteArray content;
  // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 but byte 256
  // is (1792 + 1) & 0xff = 1. A misplaced block can then show in the final comparison.
  for (int i = 0; i < 70000; ++i) content.append(static_cast<char>((i * 7 + i / 251) & 0xff));
  const QString path = dir.filePath(QStringLiteral("notes for bob.bin"));
  {
    // The inner scope closes the file, which flushes Qt's write buffer before the upload reads it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }

  auto win = ClientWindow::Open({});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Client().HttpUploadComponent.load() != nullptr; }))
      << "the upload service was not found";
  // Emptied first, so that a link found there later must come from this upload.
  QApplication::clipboard()->clear();

  (*win)->Action("mic")->trigger();
  QFileDialog* chooser = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (chooser = VisibleTopLevel<QFileDialog>(zell::kFileOpenDialog)) != nullptr; }));
  chooser->selectFile(path);
  // accept() is a protected slot of QFileDialog, so it is invoked by name through the meta-object.
  QMetaObject::invokeMethod(chooser, "accept");  // the "Open" button

  QMessageBox* done = e2eclient::AwaitBox(zell::kInformationDialog, 30s);
  ASSERT_NE(done, nullptr) << "no information dialog";
  EXPECT_EQ(done->windowTitle(), QStringLiteral("file successfully uploaded\nURL copied to your clipboard"));
  const QString url = done->text();
  EXPECT_EQ(QApplication::clipboard()->text(), url);
  EXPECT_TRUE(url.startsWith(QStringLiteral("https://upload.example.test:5281/"))) << url.toStdString();
  EXPECT_TRUE(url.endsWith(QStringLiteral("/notes%20for%20bob.bin")) || url.endsWith(QStringLiteral("/notes for bob.bin")))
      << url.toStdString();

  QNetworkAccessManager network;
  // The manager is the reply's QObject parent. Declared after it, the reply is destroyed first; in
  // the other order both would delete it.
  std::unique_ptr<QNetworkReply> got(network.get(QNetworkRequest(QUrl(url))));
  ASSERT_TRUE(WaitUntil([&] { return got->isFinished(); }, 20s)) << "the download did not end";
  EXPECT_EQ(got->error(), QNetworkReply::NoError) << got->errorString().toStdString();
  EXPECT_EQ(got->readAll(), content);
}

// Another account of the bed playing an upload service: it answers every
// slot request with the URLs the test has set.
class ScriptedSlotService {
 public:
  ScriptedSlotService() : client_(zelltest::BedLogin("user3", "user3")) {
    if (!client_.Made()) return;
    client_.Client().Multiplexer.AddIqHandler(
        "get", "request", std::string(sdk::kHttpUploadNs),
        [this](const xmpp::IqHeader&, xmpp::xml::ElementView)
            -> std::expected<std::optional<xmpp::xml::Stanza>, xmpp::StanzaError> {
          std::lock_guard lock(mu_);
          xmpp::xml::Builder slot("slot", sdk::kHttpUploadNs);
          slot.Start("put").Attr("url", put_);
          slot.Start("header").Attr("name", "Authorization").Text("Bearer secret").End();
          slot.End().Start("get").Attr("url", get_).End();
          return std::move(slot).Finish();
        });
    client_.Start();
    zelltest::ConnectedClient::WaitUntil([&] { return client_.HasSession(); });
  }
  bool Ready() const { return client_.HasSession(); }
  void Answer(std::string put, std::string get) {
    std::lock_guard lock(mu_);
    put_ = std::move(put);
    get_ = std::move(get);
  }
  // Makes `client` ask this service, with room for `maxSize` bytes.
  void ServeTo(sdk::XmppClient& client, std::int64_t maxSize) const {
    auto component = std::make_shared<sdk::HttpUploadComponent>();
    component->Jid = xmpp::Jid::Parse(client_.Address()).value();
    component->MaxFileSize = maxSize;
    client.HttpUploadComponent.store(component);
  }

 private:
  std::mutex mu_;  // guards put_ and get_, read on the service's connection thread
  std::string put_, get_;
  zelltest::ConnectedClient client_;  // last: its thread ends before the URLs go
};

// Through the window, as a user would: an upload whose slot is not all
// https ends in the error dialog without a byte sent; a PUT that the server
// holds shows its progress until Cancel (nothing shown after) or until its
// deadline (the error dialog). The clipboard never changes.
TEST(MenuCommands, UploadToScriptedSlotsSendsOnlyOverHttpsAndEndsOnCancelOrDeadline) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  // Made before any window: the first one sets the trust for its certificate.
  sdk::test::HttpServer holding(0);
  sdk::test::HttpServer clear(201, sdk::test::HttpScheme::Http);
  ScriptedSlotService service;
  ASSERT_TRUE(service.Ready());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("report.bin"));
  const QByteArray content(70000, 'r');
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }

  sdk::Deadlines shortUpload;
  shortUpload.uploadBase = 400ms;
  shortUpload.uploadPerMiB = 0ms;
  enum class Then { AwaitError, Cancel };
  struct Case {
    const char* name;
    std::string put, get;
    sdk::Deadlines deadlines;
    Then then;
    QString error;  // the error dialog's text (AwaitError)
  };
  const std::string good = "https://files.example.test/report.bin";
  const Case cases[] = {
      {"http put", clear.Url() + "/put", good, {}, Then::AwaitError,
       QStringLiteral("Failed to create upload request: the put URL must be https, not http")},
      {"javascript get", holding.Url() + "/put", "javascript:alert(1)", {}, Then::AwaitError,
       QStringLiteral("Upload slot is malformed: the get URL must be https, not javascript")},
      {"file put", "file:///etc/passwd", good, {}, Then::AwaitError,
       QStringLiteral("Failed to create upload request: the put URL must be https, not file")},
      {"held put, cancelled", holding.Url() + "/put", good, {}, Then::Cancel, {}},
      {"held put, past its deadline", holding.Url() + "/put", good, shortUpload, Then::AwaitError,
       QStringLiteral("Failed to upload file: the upload took longer than its limit of 400 ms for 70000 bytes")},
  };
  int heldPuts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.Answer(c.put, c.get);
    auto win = ClientWindow::Open({.deadlines = c.deadlines});
    ASSERT_TRUE(win) << win.error();
    // Discovery first, so that it does not replace the scripted service.
    ASSERT_TRUE(WaitUntil([&] { return (*win)->Client().HttpUploadComponent.load() != nullptr; }));
    service.ServeTo((*win)->Client(), 1 << 20);
    QApplication::clipboard()->setText(QStringLiteral("before"));

    (*win)->Action("mic")->trigger();
    QFileDialog* chooser = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (chooser = VisibleTopLevel<QFileDialog>(zell::kFileOpenDialog)) != nullptr; }));
    chooser->selectFile(path);
    QMetaObject::invokeMethod(chooser, "accept");

    if (c.then == Then::AwaitError) {
      QMessageBox* box = e2eclient::AwaitBox(zell::kErrorDialog, 10s);
      ASSERT_NE(box, nullptr) << "no error dialog";
      EXPECT_EQ(box->text(), c.error);
      box->close();
    } else {
      // The whole body reaches the server, which holds its answer back.
      auto* progress = VisibleTopLevel<QProgressDialog>(zell::kUploadProgressDialog);
      ASSERT_NE(progress, nullptr) << "no progress shown";
      ASSERT_TRUE(WaitUntil([&] { return holding.Requests().size() == static_cast<std::size_t>(heldPuts + 1); }));
      ASSERT_TRUE(WaitUntil([&] { return progress->value() == progress->maximum(); }, 2s)) << progress->value();
      auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("cancel"));
      ASSERT_NE(cancel, nullptr);
      cancel->click();
      EXPECT_TRUE(WaitUntil([&] { return VisibleTopLevel(zell::kUploadProgressDialog) == nullptr; }, 1s));
      EXPECT_TRUE(WaitUntil([&] { return holding.ConnectionsEnded() == heldPuts + 1; }, 3s))
          << "the PUT went on after Cancel";
      QTest::qWait(300);  // the task's outcome has reached the window by now
      EXPECT_EQ(VisibleTopLevel(zell::kErrorDialog), nullptr) << "a cancel needs no error";
    }
    if (c.put.starts_with(holding.Url()) && c.get.starts_with("https:")) ++heldPuts;
    EXPECT_TRUE(WaitUntil([&] { return VisibleTopLevel(zell::kUploadProgressDialog) == nullptr; }, 3s));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  }
  EXPECT_EQ(clear.Connections(), 0) << "a file went out in clear";
  EXPECT_EQ(holding.Connections(), heldPuts) << "a refused slot was sent to";
  for (const auto& put : holding.Requests()) EXPECT_EQ(put.Header("Authorization"), "Bearer secret");
}

}  // namespace
