// A tab's ledger while a rejoin is caught up, and the user's messages that
// await their echo: a held message keeps when and how it came; the
// catch-up meets a held message only by its room id from the same sender;
// what was sent before a join and never came back is lost, what was sent
// after it is still awaited.
#include <QtTest>
#include <chrono>

#include "conversation/awaited_echoes.h"
#include "conversation/room_ledger.h"
#include "support/addresses.h"

namespace {

using zelltest::J;

sdk::XMPPChatMessage RoomMessage(const char* nick, const char* stanzaId, const char* originId = "") {
  sdk::XMPPChatMessage m;
  m.From = J((std::string("lobby@conference.example.test/") + nick).c_str());
  m.Type = "groupchat";
  m.Body = sdk::MakeShared<std::string>("hi");
  if (*stanzaId) {
    m.StanzaID =
        sdk::MakeShared<sdk::StanzaID>(sdk::StanzaID{{}, stanzaId, J("lobby@conference.example.test")});
  }
  if (*originId) m.OriginID = sdk::MakeShared<sdk::OriginID>(sdk::OriginID{{}, originId});
  return m;
}

}  // namespace

class RoomLedgerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void heldMessagesKeepTheirProvenanceAndSender() {
    zell::RoomLedger ledger;
    ledger.BeginJoin();
    QCOMPARE(ledger.JoinSucceeded(), std::uint64_t(0));
    ledger.BeginJoin();  // a rejoin: held from now on
    const std::uint64_t number = ledger.JoinSucceeded();
    QVERIFY(number != 0);
    const auto arrived = std::chrono::system_clock::now() - std::chrono::seconds(30);
    QVERIFY(ledger.Hold(RoomMessage("bob", "S1"), {"2026-12-21T05:00:00Z", arrived}));
    QVERIFY(ledger.Hold(RoomMessage("bob", "S2"), {{}, arrived}));
    QVERIFY(ledger.HoldsStanzaId(zell::IdentityOf(RoomMessage("bob", "S1"))));
    QVERIFY(!ledger.HoldsStanzaId(zell::IdentityOf(RoomMessage("mallory", "S1"))));
    const auto held = ledger.TakeHeld(number);
    QCOMPARE(held.size(), std::size_t(2));
    QCOMPARE(held[0].from.roomStamp, std::string("2026-12-21T05:00:00Z"));
    QVERIFY(held[1].from.roomStamp.empty());
    QVERIFY(held[1].from.arrival == arrived);
    QVERIFY(ledger.TakeHeld(number).empty());
    QVERIFY(!ledger.Holding());
  }

  void onlyWhatWasSentBeforeTheJoinIsLost() {
    zell::AwaitedEchoes echoes;
    echoes.Expect({"o1", "alice", "one"});
    echoes.Expect({"o2", "alice", "two"});
    echoes.Expect({"o3", "alice", "failed"});
    echoes.Forget("o3");
    echoes.JoinBegins();
    echoes.Expect({"o4", "alice", "during the join"});
    QVERIFY(echoes.Echoed(RoomMessage("alice", "S9", "o2")));
    QVERIFY(!echoes.Echoed(RoomMessage("alice", "S9", "o2")));  // once
    const auto lost = echoes.TakeLost();
    QCOMPARE(lost.size(), std::size_t(1));
    QCOMPARE(lost[0].text, std::string("one"));
    const auto rest = echoes.TakeAll();
    QCOMPARE(rest.size(), std::size_t(1));
    QCOMPARE(rest[0].text, std::string("during the join"));
  }

  void awaitedAreBounded() {
    zell::AwaitedEchoes echoes;
    for (std::size_t i = 0; i <= zell::AwaitedEchoes::kMaxAwaited; ++i) {
      echoes.Expect({"o" + std::to_string(i), "alice", "t"});
    }
    const auto all = echoes.TakeAll();
    QCOMPARE(all.size(), zell::AwaitedEchoes::kMaxAwaited);
    QCOMPARE(all.front().originId, std::string("o1"));  // the oldest went first
  }
};

QTEST_GUILESS_MAIN(RoomLedgerTest)
#include "test_room_ledger.moc"
