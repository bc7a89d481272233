// The menu commands that talk to the server, driven through their dialogs
// in the real window: joining a room (its tab comes at once, the occupants
// see us arrive) and uploading a file to the bed's upload service (the link
// lands in the clipboard and serves the same bytes).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "support/client_window.h"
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

}  // namespace
