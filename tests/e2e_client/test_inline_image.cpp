// An image link in a room message, served over HTTPS inside the test bed's
// namespace with the bed's certificate: the window fetches it and shows the
// picture in the row, which grows by the picture's height.
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <filesystem>

#include "support/client_window.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::ClientWindow;
using e2eclient::WaitUntil;

using e2eclient::kImagePort;
using e2eclient::StartImageServer;


TEST(InlineImage, LinkedPictureShowsInItsRow) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  QTemporaryDir served;
  ASSERT_TRUE(served.isValid());
  // The client trusts the bed's CA through SSL_CERT_FILE, as the demo does.
  auto images = StartImageServer(*bed, served.path());
  ASSERT_TRUE(images) << images.error();

  const std::string room = e2eclient::FreshRoom("pictures");
  auto peer = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(peer) << peer.error();
  ASSERT_TRUE((*peer)->Join(room, "bob"));
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Joined(room); }));
  auto tab = (*win)->Tab(room);
  ASSERT_TRUE((*win)->SelectTab(room));

  const std::string link = "https://" + zelltest::Bed::ImagesDomain() + ":" + std::to_string(kImagePort) + "/zell.png";
  ASSERT_TRUE((*peer)->SendMessage(room, "groupchat", "just words"));
  ASSERT_TRUE((*peer)->SendMessage(room, "groupchat", "look " + link));
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == 2; })) << tab->Messages.size() << " rows";
  const zell::Message& picture = tab->Messages[1];
  EXPECT_EQ(picture.ImageLink, link);
  EXPECT_EQ(picture.Content, "look " + link);  // image links stay as they are

  ASSERT_TRUE(WaitUntil([&] { return !tab->Messages[1].Image.Empty(); })) << "the picture did not arrive";
  EXPECT_EQ(tab->Messages[1].Image.Own, QSize(320, 200));
  EXPECT_EQ(tab->Messages[1].Image.Picture.size(), QSize(320, 200));

  auto& list = static_cast<zell::MessageListView&>((*win)->List(*tab));
  auto height = [&](int row) { return list.visualRect(list.model()->index(row, 0)).height(); };
  ASSERT_TRUE(WaitUntil([&] { return list.Delegate().ShownPictureSize(1) == QSize(320, 200); }))
      << "shown at " << list.Delegate().ShownPictureSize(1).width() << "x"
      << list.Delegate().ShownPictureSize(1).height();
  EXPECT_TRUE(WaitUntil([&] { return height(1) >= height(0) + 200; }))
      << "text row " << height(0) << " px, picture row " << height(1) << " px";
  EXPECT_TRUE(list.Delegate().ShownPictureSize(0).isEmpty());
}

}  // namespace
