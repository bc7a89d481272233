// A room tab's occupant inbox under a flood: a later plain presence of a
// nick takes the place of the waiting one, so that what a busy UI thread
// takes in is bounded and ends in the same list as every presence one by
// one would; past its cap the inbox refuses and says so once per take-in.
#include <QtTest>
#include <random>
#include <string>
#include <vector>

#include "conversation/room_occupants.h"
#include "support/addresses.h"

namespace {

using Exit = sdk::OccupantExit;
using Role = sdk::OccupantRole;
using zell::OccupantInbox;
using zell::OccupantRoster;

sdk::OccupantPresence Presence(std::string nick, bool available, Role role = Role::Participant) {
  sdk::OccupantPresence p;
  p.Room = zelltest::J("lobby@conference.example.test");
  p.Nick = std::move(nick);
  p.Available = available;
  p.Role = available ? role : Role::None;
  p.Exit = available ? Exit::None : Exit::Left;
  return p;
}

sdk::OccupantPresence Renamed(std::string nick, std::string newNick) {
  sdk::OccupantPresence p = Presence(std::move(nick), false);
  p.Exit = Exit::NickChanged;
  p.NewNick = std::move(newNick);
  return p;
}

class Quiet final : public zell::RosterObserver {
  void BeginInsert(int) override {}
  void EndInsert() override {}
  void BeginRemove(int) override {}
  void EndRemove() override {}
  void BeginMove(int, int) override {}
  void EndMove() override {}
  void Changed(int) override {}
};

// The list, row by row: nick, role, and the user's mark.
std::string Rows(const OccupantRoster& roster) {
  std::string rows;
  for (std::size_t i = 0; i < roster.Size(); ++i) {
    const zell::Occupant& o = roster.At(i);
    rows += o.nick + ":" + std::to_string(static_cast<int>(o.role)) + (o.self ? "*" : "") + " ";
  }
  return rows;
}

}  // namespace

class OccupantInboxTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aFloodOfOneNickWaitsAsOnePresence() {
    OccupantInbox inbox;
    QCOMPARE(inbox.Add(Presence("flood", true)), OccupantInbox::Added::First);
    for (int i = 0; i < 100000; ++i) {
      QCOMPARE(inbox.Add(Presence("flood", i % 2 == 1)), OccupantInbox::Added::Queued);
    }
    const OccupantInbox::Batch batch = inbox.Take();
    QCOMPARE(batch.presences.size(), std::size_t{1});
    QVERIFY(batch.presences[0].Available);
    QCOMPARE(inbox.Add(Presence("flood", false)), OccupantInbox::Added::First);
  }

  // Random runs of joins, leaves, role changes, the user's own presences
  // and nick changes over a few nicks: taken in whole, the inbox's batch
  // leaves the list as the presences one by one do.
  void coalescedBatchesEndInTheSameListAsEveryPresence() {
    const std::vector<std::string> nicks = {"ann", "bea", "cy", "dot"};
    std::mt19937 random(20);
    for (int run = 0; run < 400; ++run) {
      OccupantRoster oneByOne;
      OccupantRoster batched;
      OccupantInbox inbox;
      Quiet quiet;
      for (std::size_t i = 0; i < 2; ++i) {
        oneByOne.Apply(Presence(nicks[i], true), quiet);
        batched.Apply(Presence(nicks[i], true), quiet);
      }
      std::string script;
      for (int step = 0; step < 16; ++step) {
        const std::string& nick = nicks[random() % nicks.size()];
        sdk::OccupantPresence p;
        switch (random() % 5) {
          case 0:
            p = Presence(nick, false);
            break;
          case 1:
            p = Renamed(nick, nicks[random() % nicks.size()]);
            break;
          default:
            p = Presence(nick, true, static_cast<Role>(random() % 3));
            break;
        }
        p.Self = random() % 6 == 0;
        script += p.Nick + (p.Available ? "+" : p.NewNick.empty() ? "-" : ">" + p.NewNick) +
                  (p.Self ? "*" : "") + " ";
        oneByOne.Apply(p, quiet);
        inbox.Add(p);
      }
      for (const sdk::OccupantPresence& p : inbox.Take().presences) batched.Apply(p, quiet);
      QVERIFY2(Rows(batched) == Rows(oneByOne), script.c_str());
    }
  }

  void aFullInboxRefusesAndSaysSoOncePerTakeIn() {
    OccupantInbox inbox;
    for (std::size_t i = 0; i < OccupantInbox::kMaxWaiting; ++i) {
      QVERIFY(inbox.Add(Presence("n" + std::to_string(i), true)) != OccupantInbox::Added::Refused);
    }
    QCOMPARE(inbox.Add(Presence("late", true)), OccupantInbox::Added::Refused);
    QCOMPARE(inbox.Add(Presence("later", true)), OccupantInbox::Added::RefusedAgain);
    // A waiting nick still takes its own place.
    QCOMPARE(inbox.Add(Presence("n7", false)), OccupantInbox::Added::Queued);
    OccupantInbox::Batch batch = inbox.Take();
    QCOMPARE(batch.presences.size(), OccupantInbox::kMaxWaiting);
    QVERIFY(!batch.presences[7].Available);
    QCOMPARE(inbox.Add(Presence("late", true)), OccupantInbox::Added::First);
    // A clear drops what waits: the next stay starts afresh.
    QCOMPARE(inbox.AddClear(), false);
    QCOMPARE(inbox.Add(Presence("late", false)), OccupantInbox::Added::Queued);
    batch = inbox.Take();
    QVERIFY(batch.clear);
    QCOMPARE(batch.presences.size(), std::size_t{1});
  }
};

QTEST_GUILESS_MAIN(OccupantInboxTest)
#include "test_occupant_inbox.moc"
