// Room joins and service discovery of the protocol layer against the test
// bed's servers (Prosody and ejabberd): a room joined, the members-only room
// refused, and the discovery walk finding the upload and room services.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/served_session.h"
#include "support/bed.h"
#include "xmpp/dial.h"
#include "xmpp/disco.h"
#include "xmpp/muc.h"
#include "xmpp/session.h"

namespace {

using namespace std::chrono_literals;
using zelltest::Bed;

xmpp::Jid J(const std::string& text) {
  auto j = xmpp::Jid::Parse(text);
  EXPECT_TRUE(j) << text;
  return j.value_or(xmpp::Jid());
}

xmpp::Result<std::shared_ptr<xmpp::Session>> Login(const std::string& user) {
  auto ctx = xmpp::Context::Background();
  auto connection = xmpp::Dial(ctx, J(Bed::Jid(user)));
  if (!connection) return xmpp::Fail(connection.error());
  xmpp::StreamConfig config;
  config.from = J(Bed::Jid(user));
  config.password = Bed::Password(user);
  return xmpp::Negotiate(ctx, std::move(*connection), std::move(config));
}

// A logged-in session with a room client, served on a thread of its own;
// the test thread joins and queries.
class LiveSession {
 public:
  explicit LiveSession(const std::string& user)
      : served_([user] { return Login(user); }, [this](xmpp::Router& router) { muc.RegisterRoutes(router); }) {}

  // Empty when logged in.
  const std::string& Error() const { return served_.Error(); }
  xmpp::Session& session() { return served_.session(); }

  xmpp::MucClient muc;

 private:
  zelltest::ServedSession served_;  // after muc: serving ends before the room client goes
};

class MucDiscoTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto bed = zelltest::Shared({.server = GetParam()});
    ASSERT_TRUE(bed) << bed.error();
    live_ = std::make_unique<LiveSession>("user1");
    ASSERT_EQ(live_->Error(), "");
  }

  // A safety net: a step that never ends fails the test instead of hanging it.
  xmpp::Context ctx_ = xmpp::Context::WithTimeout(xmpp::Context::Background(), 60s).first;
  std::unique_ptr<LiveSession> live_;
};

TEST_P(MucDiscoTest, RoomJoinedAndMembersOnlyRoomRefused) {
  // A fresh room per run, so the shared bed stays as it was.
  const std::string room = Bed::Room("mucdisco" + std::to_string(std::random_device{}()));
  auto joined = live_->muc.Join(ctx_, live_->session(), J(room + "/alice"));
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ((*joined)->Occupant(), J(room + "/alice"));
  EXPECT_EQ(live_->muc.Joined(J(room)), *joined);

  auto refused = live_->muc.Join(ctx_, live_->session(), J(Bed::MembersOnlyRoom() + "/alice"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), xmpp::Errc::StanzaError);
  EXPECT_NE(refused.error().text().find("join " + Bed::MembersOnlyRoom() + " refused: registration-required"),
            std::string::npos)
      << refused.error().text();
  EXPECT_EQ(live_->muc.Joined(J(Bed::MembersOnlyRoom())), nullptr);
  EXPECT_FALSE(live_->session().Closed());
}

TEST_P(MucDiscoTest, WalkFindsUploadAndRoomServices) {
  // Keep the room service non-empty, so skipping it is observable.
  const std::string room = Bed::Room("mucdisco" + std::to_string(std::random_device{}()));
  ASSERT_TRUE(live_->muc.Join(ctx_, live_->session(), J(room + "/alice")));

  std::map<std::string, xmpp::DiscoInfo> infos;  // by address
  std::vector<std::string> visited;
  auto walked = xmpp::WalkDiscoItems(
      ctx_, live_->session(), xmpp::DiscoItem{J(Bed::Domain()), Bed::Domain(), ""},
      [&](int, const xmpp::DiscoItem& item, const std::optional<xmpp::Error>&) {
        visited.push_back(item.jid.String());
        auto info = xmpp::GetDiscoInfo(ctx_, live_->session(), item.jid);
        if (!info || info->identities.empty()) return xmpp::WalkAction::Descend;
        infos[item.jid.String()] = *info;
        const auto& first = info->identities.front();
        return first.category == "conference" && first.type == "text" ? xmpp::WalkAction::Skip
                                                                        : xmpp::WalkAction::Descend;
      });
  ASSERT_TRUE(walked) << walked.error().text();

  ASSERT_TRUE(infos.contains(Bed::UploadDomain()));
  const auto& upload = infos[Bed::UploadDomain()];
  EXPECT_EQ(upload.identities.front().category, "store");
  EXPECT_EQ(upload.identities.front().type, "file");
  std::optional<std::string> limit;
  for (const auto& form : upload.forms) {
    if ((limit = form.Value("max-file-size"))) break;
  }
  EXPECT_EQ(limit, std::to_string(10 * 1024 * 1024));

  ASSERT_TRUE(infos.contains(Bed::MucDomain()));
  EXPECT_EQ(infos[Bed::MucDomain()].identities.front().category, "conference");
  EXPECT_EQ(infos[Bed::MucDomain()].identities.front().type, "text");
  for (const auto& address : visited) {
    EXPECT_EQ(address.find("@" + Bed::MucDomain()), std::string::npos) << "room " << address << " was walked";
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, MucDiscoTest, ::testing::Values("prosody", "ejabberd"),
                         [](const auto& row) { return row.param; });

}  // namespace
