// The real window on a virtual X server: a lively room (plain text,
// Markdown, a picture, a reply) while the desktop's settings portal switches
// between dark and light. The window follows each switch within a second:
// the background the X server shows is the variant's Base colour and the
// rows' links are drawn in its Blue. Pictures of each state are kept in the
// build's artifacts folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWheelEvent>
#include <QGuiApplication>
#include <QImage>
#include <QClipboard>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QScreen>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>

#include "conversation/records.h"
#include "support/client_window.h"
#include "support/pixels.h"
#include "support/private_bus.h"
#include "theme/palette.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"
#include "timeline/message_model.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::AttributeOf;
using e2eclient::ClientWindow;
using e2eclient::WaitForPeer;
using e2eclient::WaitUntil;
using zelltest::JsonField;
using zelltest::JsonQuote;

using e2eclient::kImagePort;
using e2eclient::StartImageServer;

using zelltest::ColourAt;
using zelltest::PixelsNear;

// How near antialiased glyphs come to the colour they are drawn in.
constexpr int kInk = 12;

const std::string& PictureLink() {
  static const std::string link =
      "https://" + zelltest::Bed::ImagesDomain() + ":" + std::to_string(kImagePort) + "/zell.png";
  return link;
}

// The last row of `list` lies wholly inside its viewport.
bool LastRowFullyVisible(const QListView& list) {
  const int rows = list.model()->rowCount();
  if (rows == 0) return true;
  const QRect last = list.visualRect(list.model()->index(rows - 1, 0));
  return last.isValid() && list.viewport()->rect().contains(last);
}

std::string Where(const QListView& list) {
  const QRect last = list.visualRect(list.model()->index(list.model()->rowCount() - 1, 0));
  return "last row at " + std::to_string(last.top()) + ".." + std::to_string(last.bottom()) + " of a viewport " +
         std::to_string(list.viewport()->height()) + " high";
}

// The user turns the mouse wheel over the list, away from the end.
void WheelUp(QListView& list, int notches) {
  const QPoint at = list.viewport()->rect().center();
  QWheelEvent wheel(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list.viewport(), &wheel);
}

// The real window on the X server, with the shared bed's pictures served
// over HTTPS that Qt trusts.
class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X server (ZELL_TEST_SCREEN)";
    bed_ = e2eclient::SharedBed();
    ASSERT_NE(bed_, nullptr);
    e2eclient::TrustBedCaInQt(*bed_);
    ASSERT_TRUE(served_.isValid());
    auto images = StartImageServer(*bed_, served_.path());
    ASSERT_TRUE(images) << images.error();
    images_ = std::move(*images);
  }

  zelltest::Bed* bed_ = nullptr;
  QTemporaryDir served_;
  std::optional<zelltest::ChildProcess> images_;
};

TEST_F(RealWindow, LivelyRoomFollowsTheDesktopLive) {

  // The desktop starts dark; start-up order: the theme before the window.
  testsupport::FakeSettingsPortal portal(1);
  ASSERT_TRUE(portal.Register());
  zell::ThemeInstaller theme(*qApp, std::make_unique<zell::myTheme>());
  const std::string room = e2eclient::FreshRoom("lively");
  auto peer = zelltest::Peer::Start(*bed_, {.user = "user2"});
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

  const std::string& link = PictureLink();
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
    uint colorScheme;
    const char* file;
    const zell::CatppuccinFlavour& flavour;
  };
  // As read at start, then switched while the window runs, both ways.
  const Variant variants[] = {{1, "lively-room-dark.png", zell::Mocha()},
                              {2, "lively-room-light.png", zell::Latte()},
                              {1, "lively-room-dark-again.png", zell::Mocha()}};
  bool first = true;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.file);
    if (!first) {
      ASSERT_TRUE(portal.SetColorScheme(v.colorScheme));
    }
    QMainWindow& w = (*win)->Window();
    const QRgb base = v.flavour.Base.rgb() & 0xffffff;
    // Background the variant paints: the list beside its rows and the empty
    // end of the tab bar (menus and inputs have colours of their own). Taken
    // at each grab: a switch may lay the rows out anew, and a scroll bar
    // that comes or goes moves the list's edge.
    QWidget* viewport = list.viewport();
    QWidget* tabs = (*win)->State().tabs;
    struct Probe {
      const char* where;
      QPoint at;
    };
    std::array<Probe, 2> points;
    QRect linkRow;
    const auto measure = [&] {
      points = {Probe{"the list", viewport->mapTo(&w, QPoint(viewport->width() - 12, viewport->height() / 2))},
                Probe{"the tab bar", tabs->mapTo(&w, QPoint(tabs->width() - 4, 6))}};
      // The Markdown row, whose link is drawn in the variant's Blue.
      const QRect row = list.visualRect(list.model()->index(1, 0));
      linkRow = QRect(viewport->mapTo(&w, row.topLeft()), row.size());
    };
    QImage shot;
    // Grabbed from the X server until the repaint in the new colours is
    // there, links included; a switch must show within a second.
    const bool painted = WaitUntil(
        [&] {
          measure();
          shot = w.screen()->grabWindow(w.winId()).toImage();
          return !shot.isNull() && ColourAt(shot, points[0].at) == base && PixelsNear(shot, linkRow, v.flavour.Blue, kInk) > 0;
        },
        first ? 10s : 1s);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(artifacts + QLatin1Char('/') + QLatin1String(v.file)));
    EXPECT_TRUE(painted) << v.file;
    EXPECT_EQ(theme.Variant(), v.colorScheme == 1 ? zell::ThemeVariant::Dark : zell::ThemeVariant::Light);
    for (const auto& p : points) {
      EXPECT_EQ(ColourAt(shot, p.at), base) << v.file << ", " << p.where << ": " << std::hex << ColourAt(shot, p.at);
    }
    // The row's link is drawn in this variant's Blue (blends of the other
    // variant's Blue with this Base never come near it).
    EXPECT_GT(PixelsNear(shot, linkRow, v.flavour.Blue, kInk), 0) << v.file;
    first = false;
  }
}


// Rows whose pictures arrive after them, in a tab the user had scrolled up
// in and then left: the tab opens at its last row, and after the user
// scrolls up again the next message brings the list back to its end.
TEST_F(RealWindow, LastRowStaysInViewAsPicturesArrive) {

  const std::string quiet = e2eclient::FreshRoom("quiet");
  const std::string busy = e2eclient::FreshRoom("busy");
  auto peer = zelltest::Peer::Start(*bed_, {.user = "user2"});
  ASSERT_TRUE(peer) << peer.error();
  ASSERT_TRUE((*peer)->Join(busy, "bob"));
  auto win = ClientWindow::Open({.rooms = {quiet, busy}});
  ASSERT_TRUE(win) << win.error();
  (*win)->Window().resize(640, 640);
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Joined(busy); }));
  ASSERT_TRUE((*win)->SelectTab(busy));
  auto tab = (*win)->Tab(busy);
  QListView& list = (*win)->List(*tab);

  const auto say = [&](int n) {
    std::string text = "message " + std::to_string(n) + " about the ring";
    if (n % 4 == 0) text += ", seen here " + PictureLink();
    return (*peer)->SendMessage(busy, "groupchat", text).has_value();
  };
  const auto picturesArrived = [&] {
    for (const zell::Message& m : tab->Messages) {
      if (!m.ImageLink.empty() && m.Image.Empty()) return false;
    }
    return true;
  };
  for (int n = 0; n < 12; ++n) ASSERT_TRUE(say(n));
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == 12 && picturesArrived(); }));
  WheelUp(list, 10);
  ASSERT_TRUE((*win)->SelectTab(quiet));
  for (int n = 12; n < 40; ++n) ASSERT_TRUE(say(n));
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == 40 && picturesArrived(); }));

  const QString artifacts = QStringLiteral(ZELL_BINARY_DIR "/artifacts");
  ASSERT_TRUE(QDir().mkpath(artifacts));
  QMainWindow& w = (*win)->Window();
  ASSERT_TRUE((*win)->SelectTab(busy));
  EXPECT_TRUE(WaitUntil([&] { return LastRowFullyVisible(list); }, 2s)) << "tab shown: " << Where(list);
  QTest::qWait(200);
  EXPECT_TRUE(LastRowFullyVisible(list)) << "tab shown, settled: " << Where(list);
  EXPECT_TRUE(w.screen()->grabWindow(w.winId()).save(artifacts + QStringLiteral("/late-pictures-tab-shown.png")));

  WheelUp(list, 6);
  ASSERT_TRUE(WaitUntil([&] { return !LastRowFullyVisible(list); }, 2s)) << "the wheel did not scroll";
  ASSERT_TRUE(say(40));
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == 41 && picturesArrived(); }));
  QTest::qWait(200);
  EXPECT_TRUE(LastRowFullyVisible(list)) << "after the next message: " << Where(list);
  EXPECT_TRUE(w.screen()->grabWindow(w.winId()).save(artifacts + QStringLiteral("/late-pictures-next-message.png")));
}

// Text selected in a row, as the X server shows it: the selected words
// stand out in the accent against the rest of their (selected) row, and
// Ctrl+C and the primary selection both hold exactly them.
TEST_F(RealWindow, SelectedTextShowsAndCopies) {
  testsupport::FakeSettingsPortal portal(1);
  ASSERT_TRUE(portal.Register());
  zell::ThemeInstaller theme(*qApp, std::make_unique<zell::myTheme>());
  const std::string room = e2eclient::FreshRoom("copying");
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  (*win)->Window().resize(640, 480);
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Joined(room); }));
  ASSERT_TRUE((*win)->SelectTab(room));
  auto tab = (*win)->Tab(room);
  QTest::keyClicks(&(*win)->Entry(), QStringLiteral("please copy these words only"));
  QTest::mouseClick(&(*win)->SendButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == 1; }));
  auto& list = static_cast<zell::MessageListView&>((*win)->List(*tab));
  QCoreApplication::processEvents();

  // The viewport point on a position of the row's text, halfway down its
  // line.
  const QTextDocument& doc = list.Delegate().RowDocument(0);
  const auto pointAt = [&](int pos) {
    const QTextBlock block = doc.findBlock(pos);
    const QTextLine line = block.layout()->lineForTextPosition(pos - block.position());
    const QPointF inText = block.layout()->position() +
                           QPointF(line.cursorToX(pos - block.position()), line.y() + line.height() / 2);
    return list.visualRect(list.model()->index(0, 0)).topLeft() + list.Delegate().TextArea(0).topLeft() +
           inText.toPoint();
  };
  const QTextCursor words = doc.find(QStringLiteral("these words"));
  ASSERT_FALSE(words.isNull());
  QWidget* viewport = list.viewport();
  const QPoint from = pointAt(words.selectionStart());
  const QPoint to = pointAt(words.selectionEnd());
  QTest::mousePress(viewport, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);

  QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("these words"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("these words"));

  // The commonest colour of an area: its background, whatever glyphs lie
  // on it.
  const auto background = [](const QImage& shot, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) ++counts[ColourAt(shot, QPoint(x, y))];
    }
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
  };
  const auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  QMainWindow& w = (*win)->Window();
  const int half = QFontMetrics(list.font()).height() / 3;
  const QRect selected(viewport->mapTo(&w, QPoint(from.x(), from.y() - half)), viewport->mapTo(&w, QPoint(to.x(), to.y() + half)));
  const QRect rowRect = list.visualRect(list.model()->index(0, 0));
  const QRect restOfRow(viewport->mapTo(&w, QPoint(rowRect.right() - 40, from.y() - half)), QSize(30, 2 * half));
  const QColor blue = zell::Mocha().Blue;
  QImage shot;
  const bool shows = WaitUntil(
      [&] {
        shot = w.screen()->grabWindow(w.winId()).toImage();
        return !shot.isNull() && distance(background(shot, selected), blue) + 60 < distance(background(shot, restOfRow), blue);
      },
      2s);
  const QString artifacts = QStringLiteral(ZELL_BINARY_DIR "/artifacts");
  ASSERT_TRUE(QDir().mkpath(artifacts));
  EXPECT_TRUE(shot.save(artifacts + QStringLiteral("/selected-text.png")));
  EXPECT_TRUE(shows) << "selection " << background(shot, selected).name().toStdString() << ", rest of the row "
                     << background(shot, restOfRow).name().toStdString();
}

}  // namespace
