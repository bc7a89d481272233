// A room's occupant list: presences join, leave, rename and re-rank
// occupants one row at a time, in role order then nick order without
// regard to case, and every change is told as the row it touches; the
// observer checks each told row against the list as it stands.
#include <QtTest>
#include <string>
#include <vector>

#include "conversation/occupant_roster.h"
#include "support/addresses.h"

namespace {

using Role = sdk::OccupantRole;
using Exit = sdk::OccupantExit;
using zell::OccupantRoster;

sdk::OccupantPresence Here(const char* nick, Role role = Role::Participant,
                           sdk::OccupantShow show = sdk::OccupantShow::Available) {
  sdk::OccupantPresence p;
  p.Room = zelltest::J("lobby@conference.example.test");
  p.Nick = nick;
  p.Role = role;
  p.Show = show;
  return p;
}

sdk::OccupantPresence Gone(const char* nick, Exit exit = Exit::Left, const char* newNick = "") {
  sdk::OccupantPresence p = Here(nick, Role::None);
  p.Available = false;
  p.Exit = exit;
  p.NewNick = newNick;
  return p;
}

// Writes each change as a line ("+2", "-0", "1>3", "~3"), checking that an
// insertion or move lands where the list then holds the row.
class Recorder final : public zell::RosterObserver {
 public:
  explicit Recorder(const OccupantRoster& roster) : roster_(roster) {}
  void BeginInsert(int row) override { pending_ = row, before_ = roster_.Size(); }
  void EndInsert() override {
    QCOMPARE(roster_.Size(), before_ + 1);
    log += "+" + std::to_string(pending_) + " ";
  }
  void BeginRemove(int row) override { pending_ = row, before_ = roster_.Size(); }
  void EndRemove() override {
    QCOMPARE(roster_.Size(), before_ - 1);
    log += "-" + std::to_string(pending_) + " ";
  }
  void BeginMove(int from, int to) override { log += std::to_string(from) + ">" + std::to_string(to) + " "; }
  void EndMove() override {}
  void Changed(int row) override { log += "~" + std::to_string(row) + " "; }
  std::string log;

 private:
  const OccupantRoster& roster_;
  int pending_ = -1;
  std::size_t before_ = 0;
};

std::string Names(const OccupantRoster& roster) {
  std::string names;
  for (std::size_t i = 0; i < roster.Size(); ++i) names += (i ? "," : "") + roster.At(i).nick;
  return names;
}

}  // namespace

class OccupantRosterTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void presencesChangeOneRowEachInRoleThenNickOrder() {
    struct Step {
      sdk::OccupantPresence presence;
      OccupantRoster::Outcome outcome;
      const char* told;
      const char* names;
    };
    using O = OccupantRoster::Outcome;
    const std::vector<Step> steps = {
        {Here("mallory"), O::Applied, "+0 ", "mallory"},
        {Here("Bob"), O::Applied, "+0 ", "Bob,mallory"},
        {Here("alice"), O::Applied, "+0 ", "alice,Bob,mallory"},
        {Here("carol", Role::Visitor), O::Applied, "+3 ", "alice,Bob,mallory,carol"},
        {Here("zed", Role::Moderator), O::Applied, "+0 ", "zed,alice,Bob,mallory,carol"},
        // Case only breaks a tie.
        {Here("bob"), O::Applied, "+3 ", "zed,alice,Bob,bob,mallory,carol"},
        // The same again is nothing new.
        {Here("alice"), O::Unchanged, "", "zed,alice,Bob,bob,mallory,carol"},
        // Away stays in place and changes the row.
        {Here("alice", Role::Participant, sdk::OccupantShow::Away), O::Applied, "~1 ",
         "zed,alice,Bob,bob,mallory,carol"},
        // Made a moderator: moves up among the moderators.
        {Here("mallory", Role::Moderator), O::Applied, "4>0 ~0 ", "mallory,zed,alice,Bob,bob,carol"},
        // Made a visitor: moves down.
        {Here("zed", Role::Visitor), O::Applied, "1>5 ~5 ", "mallory,alice,Bob,bob,carol,zed"},
        // A nick change moves the same occupant to the new nick's place.
        {Gone("alice", Exit::NickChanged, "dave"), O::Applied, "1>3 ~3 ", "mallory,Bob,bob,dave,carol,zed"},
        // The new nick's own presence says the rest.
        {Here("dave"), O::Applied, "~3 ", "mallory,Bob,bob,dave,carol,zed"},
        // A nick change to a nick held already leaves the holder alone.
        {Gone("Bob", Exit::NickChanged, "bob"), O::Applied, "-1 ", "mallory,bob,dave,carol,zed"},
        // A kick, a ban and a plain leave each take the row out.
        {Gone("carol", Exit::Kicked), O::Applied, "-3 ", "mallory,bob,dave,zed"},
        {Gone("bob", Exit::Banned), O::Applied, "-1 ", "mallory,dave,zed"},
        {Gone("dave"), O::Applied, "-1 ", "mallory,zed"},
        {Gone("nobody"), O::NotListed, "", "mallory,zed"},
    };
    OccupantRoster roster;
    for (const Step& step : steps) {
      Recorder told(roster);
      const auto outcome = roster.Apply(step.presence, told);
      const QByteArray what = QByteArray::fromStdString(step.presence.Nick);
      QVERIFY2(outcome == step.outcome, what.constData());
      QCOMPARE(told.log, std::string(step.told));
      QCOMPARE(Names(roster), std::string(step.names));
    }
    QCOMPARE(roster.RowOf("zed"), std::optional<std::size_t>(1));
    QCOMPARE(roster.RowOf("Zed"), std::nullopt);
    QCOMPARE(roster.At(1).role, Role::Visitor);
  }

  // A room speaks for the user with status 110 in each of the user's
  // presences: one without it, for the user's nick, is no one's word.
  void onlyTheRoomsSelfPresenceChangesTheUsersRow() {
    using O = OccupantRoster::Outcome;
    const auto self = [](sdk::OccupantPresence p) {
      p.Self = true;
      return p;
    };
    OccupantRoster roster;
    Recorder told(roster);
    QCOMPARE(roster.Apply(self(Here("me")), told), O::Applied);
    QCOMPARE(roster.Apply(Here("bob"), told), O::Applied);
    QCOMPARE(roster.Apply(Gone("me"), told), O::NotSelf);
    QCOMPARE(roster.Apply(Gone("me", Exit::NickChanged, "zz"), told), O::NotSelf);
    QCOMPARE(roster.Apply(Here("me", Role::Visitor), told), O::NotSelf);
    // Someone else's nick change onto the user's nick takes only theirs out.
    QCOMPARE(roster.Apply(Gone("bob", Exit::NickChanged, "me"), told), O::Applied);
    QCOMPARE(Names(roster), std::string("me"));
    QVERIFY(roster.At(0).self);
    QCOMPARE(roster.At(0).role, Role::Participant);
    QCOMPARE(roster.Apply(self(Gone("me", Exit::NickChanged, "you")), told), O::Applied);
    QCOMPARE(Names(roster), std::string("you"));
    QVERIFY(roster.At(0).self);
    QCOMPARE(roster.Apply(self(Gone("you")), told), O::Applied);
    QCOMPARE(roster.Size(), std::size_t{0});
  }

  void aFullListRefusesNewcomersAndSaysSoOnce() {
    OccupantRoster roster;
    Recorder told(roster);
    for (std::size_t i = 0; i < OccupantRoster::kMaxOccupants; ++i) {
      QCOMPARE(roster.Apply(Here(("n" + std::to_string(i)).c_str()), told), OccupantRoster::Outcome::Applied);
    }
    QCOMPARE(roster.Apply(Here("late"), told), OccupantRoster::Outcome::Refused);
    QCOMPARE(roster.Apply(Here("later"), told), OccupantRoster::Outcome::RefusedAgain);
    // Those listed still change.
    QCOMPARE(roster.Apply(Here("n7", Role::Moderator), told), OccupantRoster::Outcome::Applied);
    QCOMPARE(roster.At(0).nick, std::string("n7"));
    // One leave and one join at the cap, again and again: told once.
    for (int i = 1; i <= 50; ++i) {
      QCOMPARE(roster.Apply(Gone(("n" + std::to_string(i)).c_str()), told), OccupantRoster::Outcome::Applied);
      QCOMPARE(roster.Apply(Here(("late" + std::to_string(i)).c_str()), told), OccupantRoster::Outcome::Applied);
      QCOMPARE(roster.Apply(Here("later"), told), OccupantRoster::Outcome::RefusedAgain);
    }
    // Room again for a good many: the next refusal is told again.
    for (std::size_t i = 100; i < 100 + OccupantRoster::kRefusalRearm; ++i) {
      QCOMPARE(roster.Apply(Gone(("n" + std::to_string(i)).c_str()), told), OccupantRoster::Outcome::Applied);
    }
    for (std::size_t i = 0; i < OccupantRoster::kRefusalRearm; ++i) {
      QCOMPARE(roster.Apply(Here(("again" + std::to_string(i)).c_str()), told), OccupantRoster::Outcome::Applied);
    }
    QCOMPARE(roster.Apply(Here("later"), told), OccupantRoster::Outcome::Refused);
    QCOMPARE(roster.Size(), OccupantRoster::kMaxOccupants);
    roster.Clear();
    QCOMPARE(roster.Size(), std::size_t{0});
    QCOMPARE(roster.RowOf("n7"), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(OccupantRosterTest)
#include "test_occupant_roster.moc"
