// Connecting a chat client against the real server of the test bed: dialing,
// negotiation, the room-joining task with its output, discovery of the upload
// service, and how the stream's end is reported.
#include <gtest/gtest.h>

#include <thread>

#include "internal/client_access.h"
#include "support/connected_client.h"
#include "support/bed.h"
#include "support/output_capture.h"

namespace {

using namespace std::chrono_literals;

using zelltest::ConnectedClient;

// Every client here is user1 with the nickname "alice"; only the rooms and the password vary. The
// password is set after BedLogin has filled in the right one, so a test can pass a wrong one.
sdk::LoginInfo Login(std::vector<std::string> rooms = {}, std::string password = zelltest::Bed::Password("user1")) {
  sdk::LoginInfo login = zelltest::BedLogin("user1", "alice", std::move(rooms));
  login.Password = std::move(password);
  return login;
}

// Returns null after recording the failure, as ASSERT cannot be used in a function with a return
// value. Each caller therefore checks for null before it goes on.
zelltest::Bed* Bed(const zelltest::BedOptions& options = {}) {
  auto bed = zelltest::Shared(options);
  EXPECT_TRUE(bed.has_value()) << (bed ? "" : bed.error());
  return bed ? *bed : nullptr;
}

TEST(Connect, JoinsRoomsInOrderAndReportsTheRefusal) {
  auto* bed = Bed();
  ASSERT_NE(bed, nullptr);
  const std::string a = zelltest::Bed::Room("connect-a"), b = zelltest::Bed::Room("connect-b");
  // The room that refuses stands in the middle, so the test shows that a refusal does not stop the
  // joins after it.
  ConnectedClient c(Login({a, zelltest::Bed::MembersOnlyRoom(), b}));
  zelltest::OutputCapture out;
  c.Start();
  // Rooms are joined one after another, so the line for the last room means that the earlier ones
  // are settled too. The refusal goes to stderr and is waited for separately.
  ASSERT_TRUE(out.WaitForStdoutLine("joined muc 3/3", 20s)) << out.Stdout() << out.Stderr();
  auto err = out.WaitForStderrLine("registration-required", 5s);
  EXPECT_TRUE(err.has_value()) << out.Stderr();

  std::vector<std::string> joinLines;
  for (const auto& line : out.StdoutLines()) {
    // rfind with position 0 matches only at the start of the line. Other output, such as the
    // upload service's line, is left out of the comparison.
    if (line.rfind("Joining muc", 0) == 0 || line.rfind("joined muc", 0) == 0) joinLines.push_back(line);
  }
  // Room 2 has its "Joining" line but no "joined muc 2/3", and the count still runs on to 3/3.
  const std::vector<std::string> expected = {
      "Joining muc 1/3 \"" + a + "\" with nickname \"alice\"",
      "joined muc 1/3",
      "Joining muc 2/3 \"" + zelltest::Bed::MembersOnlyRoom() + "\" with nickname \"alice\"",
      "Joining muc 3/3 \"" + b + "\" with nickname \"alice\"",
      "joined muc 3/3",
  };
  EXPECT_EQ(joinLines, expected);
  // The client's channel table must agree with the output: an entry for each joined room and none
  // for the refused one.
  EXPECT_NE(sdk::internal::ClientAccess::mucChannels(c.Client()).Get(a), nullptr);
  EXPECT_EQ(sdk::internal::ClientAccess::mucChannels(c.Client()).Get(zelltest::Bed::MembersOnlyRoom()), nullptr);
  EXPECT_NE(sdk::internal::ClientAccess::mucChannels(c.Client()).Get(b), nullptr);
  out.Stop();
}

TEST(Connect, DiscoversTheUploadServiceWithoutWalkingRooms) {
  auto* bed = Bed();
  ASSERT_NE(bed, nullptr);
  ConnectedClient c(Login({zelltest::Bed::Room("connect-disco")}));
  zelltest::OutputCapture out;
  c.Start();
  // The line holds the service's address and its size limit in bytes: 10 * 1024 * 1024 = 10485760.
  auto line = out.WaitForStdoutLine("&{" + zelltest::Bed::UploadDomain() + " 10485760}", 20s);
  ASSERT_TRUE(line.has_value()) << out.Stdout();
  ASSERT_TRUE(out.WaitForStdoutLine("joined muc 1/1", 20s));
  auto component = c.Client().HttpUploadComponent.load();
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->Jid.String(), zelltest::Bed::UploadDomain());
  EXPECT_EQ(component->MaxFileSize, 10485760);
  out.Stop();
  // The room service identified itself and was not descended into: in the
  // server's log of received requests (start tags only), every client
  // session sent the room service one query, its info query, and no room
  // got any.
  std::this_thread::sleep_for(300ms);
  // Counted per session and not in total, because the log can hold several client sessions, each
  // of which may send its own info query.
  std::map<std::string, int> toService;
  int toRooms = 0;
  for (const auto& logLine : zelltest::SplitLines(bed->ServerLog())) {
    if (logLine.find("Received[c2s]: <iq") == std::string::npos) continue;
    // The session's name is the last word before the first tab: from "x y c2s1", a tab and the
    // rest, stamp is "x y c2s1" and session is "c2s1". Without a space, rfind gives npos, npos + 1
    // wraps to 0, and the whole stamp is used.
    const std::string stamp = logLine.substr(0, logLine.find('\t'));
    const std::string session = stamp.substr(stamp.rfind(' ') + 1);
    // The quotes on both sides make this match the service's bare address only. An address such as
    // room@service fails here and is caught by the "@" search below.
    if (logLine.find("to='" + zelltest::Bed::MucDomain() + "'") != std::string::npos) ++toService[session];
    if (logLine.find("@" + zelltest::Bed::MucDomain()) != std::string::npos) ++toRooms;
  }
  EXPECT_FALSE(toService.empty());
  for (const auto& [session, queries] : toService) EXPECT_EQ(queries, 1) << session;
  EXPECT_EQ(toRooms, 0);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must differ from row to row.
struct ProfileCase {
  const char* name;
  zelltest::BedOptions options;
  bool directTls;
};

class ConnectProfiles : public ::testing::TestWithParam<ProfileCase> {};

// Logged in, presence sent, serving; an orderly close by the server makes
// Connect return no error.
TEST_P(ConnectProfiles, ServesUntilTheServerClosesInOrder) {
  auto* bed = Bed(GetParam().options);
  ASSERT_NE(bed, nullptr);
  ConnectedClient c(Login());
  c.Start();
  // The result is not checked here: if the wait runs out, the null check on the session below
  // fails the test.
  ConnectedClient::WaitUntil([&] { return c.HasSession(); }, 5s);
  // Loaded once, so that the checks below all look at the same session.
  auto session = c.Client().Session.load();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Info().directTls, GetParam().directTls);
  EXPECT_EQ(session->LocalAddress().Bare().String(), zelltest::Bed::Jid("user1"));
  std::this_thread::sleep_for(300ms);  // the initial presence is out
  auto closed = bed->Shell("c2s:close('" + zelltest::Bed::Jid("user1") + "')");
  ASSERT_TRUE(closed.has_value()) << closed.error();
  auto result = c.Wait();
  // Two layers: an empty optional means that Connect is still running, while the Result inside it
  // says how Connect ended.
  ASSERT_TRUE(result.has_value()) << "Connect did not return";
  EXPECT_TRUE(result->has_value()) << result->error().text();
}

INSTANTIATE_TEST_SUITE_P(Profiles, ConnectProfiles,
                         ::testing::Values(ProfileCase{"DirectTlsBySrv", {}, true},
                                           ProfileCase{"StartTlsWithoutDirectTls", {.profile = "no-direct-tls"}, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The counterpart of the orderly close above: here the server dies without ending the stream, and
// Connect must report that as an error.
TEST(Connect, KilledServerEndsWithAnError) {
  auto* bed = Bed();
  ASSERT_NE(bed, nullptr);
  ConnectedClient c(Login());
  c.Start();
  ConnectedClient::WaitUntil([&] { return c.HasSession(); }, 5s);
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
  // The server is gone before Start, so dialing itself fails. That is stage 1, and no session is
  // ever stored in the client.
  ASSERT_TRUE(bed->KillServer().has_value());
  ConnectedClient c(Login());
  c.Start();
  auto result = c.Wait();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().text().rfind("Could not connect stage 1 - ", 0), 0u) << result->error().text();
  EXPECT_EQ(c.Client().Session.load(), nullptr);
}

struct StageTwoCase {
  const char* name;
  zelltest::BedOptions options;
  std::string password;
  sdk::Deadlines deadlines{};
};

class ConnectStageTwo : public ::testing::TestWithParam<StageTwoCase> {};

// In each row dialing succeeds and the login after it fails, so the error must carry the stage 2
// prefix. The row's password, right or wrong, must not show up in the error or in the captured
// output.
TEST_P(ConnectStageTwo, FailsNegotiation) {
  auto* bed = Bed(GetParam().options);
  ASSERT_NE(bed, nullptr);
  ConnectedClient c(Login({}, GetParam().password), {}, GetParam().deadlines);
  zelltest::OutputCapture out;
  c.Start();
  // Twice Wait's default, to leave room for a negotiation that ends only by its own deadline.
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

// The wrong certificate is a stage 2 error as well: 5223 fails its handshake, Dial goes on to 5222
// in the clear, and STARTTLS there meets the same certificate.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectStageTwo,
    ::testing::Values(StageTwoCase{"WrongPassword", {}, "not-the-password"},
                      StageTwoCase{"OnlyUnsupportedMechanism", {.profile = "sha256-only"},
                                   zelltest::Bed::Password("user1")},
                      StageTwoCase{"CertificateForAnotherName", {.profile = "wrong-cert", .srv = "xmpp"},
                                   zelltest::Bed::Password("user1")},
                      // Direct TLS answers, then the server talks nonsense.
                      StageTwoCase{"GarbageAfterTls", {.profile = "garbage-tls"}, zelltest::Bed::Password("user1")},
                      // Direct TLS answers, then the server never speaks: the
                      // negotiation's own deadline (shortened here) ends it.
                      StageTwoCase{"StallAfterTls",
                                   {.profile = "stalling-tls", .srv = "xmpps"},
                                   zelltest::Bed::Password("user1"),
                                   {.negotiation = 1s}}),
    [](const auto& row) { return std::string(row.param.name); });

// Garbage instead of a TLS handshake fails the direct-TLS candidate; the
// plain candidate connects and its garbage fails the negotiation.
TEST(Connect, GarbageFromEveryCandidateIsAnError) {
  auto* bed = Bed({.profile = "garbage"});
  ASSERT_NE(bed, nullptr);
  ConnectedClient c(Login());
  c.Start();
  auto result = c.Wait(60s);
  ASSERT_TRUE(result.has_value()) << "Connect hung";
  ASSERT_FALSE(result->has_value());
  // Stage 2 and not stage 1: a plain TCP connect reads nothing from the server, so the garbage is
  // first met when the stream is opened.
  EXPECT_EQ(result->error().text().rfind("Could not connect stage 2 - ", 0), 0u) << result->error().text();
}

}  // namespace
