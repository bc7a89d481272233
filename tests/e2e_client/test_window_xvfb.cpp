// The real window on a virtual X server: a lively room (plain text,
// Markdown, a picture, a reply) in the dark and in the light variant of the
// theme. Pictures of both are kept in the build's artifacts folder, and the
// background the X server shows is the variant's Base colour.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "conversation/message_delegate.h"
#include "conversation/message_list.h"
#include "conversation/message_model.h"
#include "support/client_window.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::AttributeOf;
using e2eclient::ClientWindow;
using e2eclient::WaitForPeer;
using e2eclient::WaitUntil;
using testbed::JsonField;
using testbed::JsonQuote;

constexpr int kImagePort = 8443;

// The colour of the window's pixel at `at` (window coordinates).
QRgb ColourAt(const QImage& shot, QPoint at) { return shot.pixel(at) & 0xffffff; }

TEST(RealWindow, LivelyRoomInDarkAndLight) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X server (xvfb-run)";
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  e2eclient::TrustBedCaInQt(*bed);
  QTemporaryDir served;
  ASSERT_TRUE(served.isValid());
  const std::string certs = std::filesystem::path(bed->CaFile()).parent_path().string();
  auto images = testbed::ChildProcess::Spawn(
      {"/usr/bin/python3", testbed::ScriptsDir() + "/image_server.py", "--cert", certs + "/example.test.pem", "--key",
       certs + "/example.test.key", "--dir", served.path().toStdString(), "--port", std::to_string(kImagePort)},
      bed->Dir() + "/image_server.log");
  ASSERT_TRUE(images) << images.error();
  ASSERT_TRUE(WaitUntil([] {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), kImagePort);
    return probe.waitForConnected(200);
  }));

  // Start-up order: the theme before the window.
  zell::ThemeInstaller theme(*qApp, std::make_unique<zell::myTheme>());
  const std::string room = e2eclient::FreshRoom("lively");
  auto peer = testbed::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(peer) << peer.error();
  ASSERT_TRUE((*peer)->Join(room, "bob"));
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  // Room enough for the whole conversation in the picture.
  (*win)->Window().resize(720, 720);
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Joined(room); }));
  ASSERT_TRUE((*win)->SelectTab(room));
  auto tab = (*win)->Tab(room);

  // We ask, from the window.
  const std::string question = "who has the **ring** picture?";
  QTest::keyClicks(&(*win)->Entry(), QString::fromStdString(question));
  QTest::mouseClick(&(*win)->SendButton(), Qt::LeftButton);
  auto asked = WaitForPeer(**peer, [&](const std::string& line) {
    return JsonField(line, "from") == room + "/alice" && JsonField(line, "body") == question;
  });
  ASSERT_TRUE(asked) << asked.error();
  const std::string questionId = AttributeOf(JsonField(*asked, "xml"), "stanza-id", "id");

  const std::string link = "https://" + testbed::Bed::ImagesDomain() + ":" + std::to_string(kImagePort) + "/zell.png";
  ASSERT_TRUE((*peer)->SendMessage(room, "groupchat",
                                   "**Markdown** works: *emphasis*, `code` and a [link](https://example.test/docs)"));
  ASSERT_TRUE((*peer)->SendMessage(room, "groupchat", "this one " + link));
  const std::string fallback = "alice | TODO ago\n> " + question + "\n";
  const std::string reply =
      "{\"cmd\":\"send\",\"to\":" + JsonQuote(room) + ",\"type\":\"groupchat\",\"body\":" +
      JsonQuote(fallback + "the ring is in the middle") + ",\"extra\":[" +
      JsonQuote("<reply xmlns='urn:xmpp:reply:0' to='" + room + "/alice' id='" + questionId + "'/>") + "," +
      JsonQuote("<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='" +
                std::to_string(fallback.size() - 1) + "'/></fallback>") +
      "]}";
  ASSERT_TRUE((*peer)->Send(reply));

  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == 4 && !tab->Messages[2].Image.Empty(); }))
      << tab->Messages.size() << " rows";
  auto& list = static_cast<zell::MessageListView&>((*win)->List(*tab));
  const auto authorLine = [&](int row) {
    return list.model()->index(row, 0).data(zell::MessageListModel::AuthorLineRole).toString();
  };
  EXPECT_EQ(authorLine(0), QStringLiteral("alice"));
  EXPECT_EQ(authorLine(3), QString::fromUtf8("bob ↳ alice"));
  ASSERT_TRUE(WaitUntil([&] { return list.Delegate().ShownPictureSize(2) == QSize(320, 200); }));

  const QString artifacts = QStringLiteral(ZELL_BINARY_DIR "/artifacts");
  ASSERT_TRUE(QDir().mkpath(artifacts));
  struct Variant {
    zell::ThemeVariant variant;
    const char* file;
    QRgb base;
  };
  const Variant variants[] = {{zell::ThemeVariant::Dark, "lively-room-dark.png", 0x1e1e2e},
                              {zell::ThemeVariant::Light, "lively-room-light.png", 0xeff1f5}};
  for (const Variant& v : variants) {
    theme.SetVariant(v.variant);
    QMainWindow& w = (*win)->Window();
    // Background the variant paints: the list beside its rows and the empty
    // end of the tab bar (menus and inputs have colours of their own).
    QWidget* viewport = list.viewport();
    QWidget* tabs = (*win)->State().tabs;
    const struct {
      const char* where;
      QPoint at;
    } points[] = {
        {"the list", viewport->mapTo(&w, QPoint(viewport->width() - 12, viewport->height() / 2))},
        {"the tab bar", tabs->mapTo(&w, QPoint(tabs->width() - 4, 6))},
    };
    QImage shot;
    // Grabbed from the X server until the repaint in the new colours is there.
    const bool painted = WaitUntil(
        [&] {
          shot = w.screen()->grabWindow(w.winId()).toImage();
          return !shot.isNull() && ColourAt(shot, points[0].at) == v.base;
        },
        10s);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(artifacts + QLatin1Char('/') + QLatin1String(v.file)));
    EXPECT_TRUE(painted) << v.file;
    for (const auto& p : points) {
      EXPECT_EQ(ColourAt(shot, p.at), v.base) << v.file << ", " << p.where << ": " << std::hex << ColourAt(shot, p.at);
    }
  }
}

}  // namespace
