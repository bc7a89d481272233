// Connecting a chat client against the real server of the test bed: dialing,
// negotiation, the room-joining task with its output, discovery of the upload
// service, and how the stream's end is reported.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "sdk/client.h"
#include "support/testbed.h"

namespace {

using namespace std::chrono_literals;

// A client whose Connect runs on a thread of its own, as the desktop
// client's connection task does.
class Connected {
 public:
  explicit Connected(sdk::LoginInfo login) : login_(std::move(login)) {
    auto client = sdk::CreateClient(login_, {}, {}, {}, {}, {});
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().text());
    if (client) client_ = std::move(*client);
  }
  ~Connected() {
    if (auto s = client_ ? client_->Session.load() : nullptr) s->Close();
    if (thread_.joinable()) thread_.join();
  }
  void Start() {
    thread_ = std::thread([this] { result_.set_value(client_->Connect()); });
  }
  // Waits for Connect to return.
  std::optional<xmpp::Result<void>> Wait(std::chrono::seconds timeout = 30s) {
    auto f = result_.get_future();
    if (f.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return f.get();
  }
  sdk::XmppClient& Client() { return *client_; }

 private:
  sdk::LoginInfo login_;
  std::unique_ptr<sdk::XmppClient> client_;
  std::promise<xmpp::Result<void>> result_;
  std::thread thread_;
};

sdk::LoginInfo Login(std::vector<std::string> rooms = {}, std::string password = testbed::Bed::Password("user1")) {
  sdk::LoginInfo login;
  login.User = testbed::Bed::Jid("user1");
  login.Password = std::move(password);
  login.DisplayName = "alice";
  login.MucsToJoin = std::move(rooms);
  return login;
}

testbed::Bed* Bed(const testbed::BedOptions& options = {}) {
  auto bed = testbed::Shared(options);
  EXPECT_TRUE(bed.has_value()) << (bed ? "" : bed.error());
  return bed ? *bed : nullptr;
}

TEST(Connect, JoinsRoomsInOrderAndReportsTheRefusal) {
  auto* bed = Bed();
  ASSERT_NE(bed, nullptr);
  const std::string a = testbed::Bed::Room("connect-a"), b = testbed::Bed::Room("connect-b");
  Connected c(Login({a, testbed::Bed::MembersOnlyRoom(), b}));
  testbed::OutputCapture out;
  c.Start();
  ASSERT_TRUE(out.WaitForStdoutLine("joined muc 3/3", 20s)) << out.Stdout() << out.Stderr();
  auto err = out.WaitForStderrLine("registration-required", 5s);
  EXPECT_TRUE(err.has_value()) << out.Stderr();

  std::vector<std::string> joinLines;
  for (const auto& line : out.StdoutLines()) {
    if (line.rfind("Joining muc", 0) == 0 || line.rfind("joined muc", 0) == 0) joinLines.push_back(line);
  }
  const std::vector<std::string> expected = {
      "Joining muc 1/3 \"" + a + "\" with nickname \"alice\"",
      "joined muc 1/3",
      "Joining muc 2/3 \"" + testbed::Bed::MembersOnlyRoom() + "\" with nickname \"alice\"",
      "Joining muc 3/3 \"" + b + "\" with nickname \"alice\"",
      "joined muc 3/3",
  };
  EXPECT_EQ(joinLines, expected);
  EXPECT_NE(c.Client().mucChannels.Get(a), nullptr);
  EXPECT_EQ(c.Client().mucChannels.Get(testbed::Bed::MembersOnlyRoom()), nullptr);
  EXPECT_NE(c.Client().mucChannels.Get(b), nullptr);
  out.Stop();
}

TEST(Connect, DiscoversTheUploadServiceWithoutWalkingRooms) {
  auto* bed = Bed();
  ASSERT_NE(bed, nullptr);
  Connected c(Login({testbed::Bed::Room("connect-disco")}));
  testbed::OutputCapture out;
  c.Start();
  auto line = out.WaitForStdoutLine("&{" + testbed::Bed::UploadDomain() + " 10485760}", 20s);
  ASSERT_TRUE(line.has_value()) << out.Stdout();
  ASSERT_TRUE(out.WaitForStdoutLine("joined muc 1/1", 20s));
  auto component = c.Client().HttpUploadComponent.load();
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->Jid.String(), testbed::Bed::UploadDomain());
  EXPECT_EQ(component->MaxFileSize, 10485760);
  out.Stop();
  // The room service identified itself and was not descended into.
  std::this_thread::sleep_for(300ms);
  const std::string log = bed->ServerLog();
  EXPECT_EQ(log.find("to='" + testbed::Bed::MucDomain() + "'><query xmlns='http://jabber.org/protocol/disco#items'"),
            std::string::npos);
}

struct ProfileCase {
  const char* name;
  testbed::BedOptions options;
  bool directTls;
};

class ConnectProfiles : public ::testing::TestWithParam<ProfileCase> {};

// Logged in, presence sent, serving; an orderly close by the server makes
// Connect return no error.
TEST_P(ConnectProfiles, ServesUntilTheServerClosesInOrder) {
  auto* bed = Bed(GetParam().options);
  ASSERT_NE(bed, nullptr);
  Connected c(Login());
  c.Start();
  for (int i = 0; i < 200 && !c.Client().Session.load(); ++i) std::this_thread::sleep_for(25ms);
  auto session = c.Client().Session.load();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Info().directTls, GetParam().directTls);
  EXPECT_EQ(session->LocalAddress().Bare().String(), testbed::Bed::Jid("user1"));
  std::this_thread::sleep_for(300ms);  // the initial presence is out
  auto closed = bed->Shell("c2s:close('" + testbed::Bed::Jid("user1") + "')");
  ASSERT_TRUE(closed.has_value()) << closed.error();
  auto result = c.Wait();
  ASSERT_TRUE(result.has_value()) << "Connect did not return";
  EXPECT_TRUE(result->has_value()) << result->error().text();
}

INSTANTIATE_TEST_SUITE_P(Profiles, ConnectProfiles,
                         ::testing::Values(ProfileCase{"DirectTlsBySrv", {}, true},
                                           ProfileCase{"StartTlsWithoutDirectTls", {.profile = "no-direct-tls"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, KilledServerEndsWithAnError) {
  auto* bed = Bed();
  ASSERT_NE(bed, nullptr);
  Connected c(Login());
  c.Start();
  for (int i = 0; i < 200 && !c.Client().Session.load(); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_NE(c.Client().Session.load(), nullptr);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(bed->KillServer().has_value());
  auto result = c.Wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

TEST(Connect, NothingListeningIsAStageOneError) {
  auto* bed = Bed();
  ASSERT_NE(bed, nullptr);
  ASSERT_TRUE(bed->KillServer().has_value());
  Connected c(Login());
  c.Start();
  auto result = c.Wait();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().text().rfind("Could not connect stage 1 - ", 0), 0u) << result->error().text();
  EXPECT_EQ(c.Client().Session.load(), nullptr);
}

struct StageTwoCase {
  const char* name;
  testbed::BedOptions options;
  std::string password;
};

class ConnectStageTwo : public ::testing::TestWithParam<StageTwoCase> {};

TEST_P(ConnectStageTwo, FailsNegotiation) {
  auto* bed = Bed(GetParam().options);
  ASSERT_NE(bed, nullptr);
  Connected c(Login({}, GetParam().password));
  testbed::OutputCapture out;
  c.Start();
  auto result = c.Wait(60s);
  out.Stop();
  ASSERT_TRUE(result.has_value()) << "Connect hung";
  ASSERT_FALSE(result->has_value());
  const std::string text = result->error().text();
  EXPECT_EQ(text.rfind("Could not connect stage 2 - ", 0), 0u) << text;
  // The password appears nowhere.
  EXPECT_EQ(text.find(GetParam().password), std::string::npos);
  EXPECT_EQ(out.Stdout().find(GetParam().password), std::string::npos);
  EXPECT_EQ(out.Stderr().find(GetParam().password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectStageTwo,
    ::testing::Values(StageTwoCase{"WrongPassword", {}, "not-the-password"},
                      StageTwoCase{"OnlyUnsupportedMechanism", {.profile = "sha256-only"},
                                   testbed::Bed::Password("user1")},
                      StageTwoCase{"CertificateForAnotherName", {.profile = "wrong-cert", .srv = "xmpp"},
                                   testbed::Bed::Password("user1")},
                      // Direct TLS answers, then the server talks nonsense.
                      StageTwoCase{"GarbageAfterTls", {.profile = "garbage-tls"}, testbed::Bed::Password("user1")},
                      // Direct TLS answers, then the server never speaks: the
                      // negotiation's own deadline ends it.
                      StageTwoCase{"StallAfterTls", {.profile = "stalling-tls", .srv = "xmpps"},
                                   testbed::Bed::Password("user1")}),
    [](const auto& info) { return std::string(info.param.name); });

// Garbage instead of a TLS handshake fails the direct-TLS candidate; the
// plain candidate connects and its garbage fails the negotiation.
TEST(Connect, GarbageFromEveryCandidateIsAnError) {
  auto* bed = Bed({.profile = "garbage"});
  ASSERT_NE(bed, nullptr);
  Connected c(Login());
  c.Start();
  auto result = c.Wait(60s);
  ASSERT_TRUE(result.has_value()) << "Connect hung";
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().text().rfind("Could not connect stage 2 - ", 0), 0u) << result->error().text();
}

}  // namespace
