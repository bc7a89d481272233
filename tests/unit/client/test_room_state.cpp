// The state of a room tab: how the library's reports change it and the
// words that show it, with the room's words isolated. Where the tab shows
// it: tests/gui/test_room_state.cpp.
#include <QTest>
#include <string_view>

#include "timeline/message_model.h"
#include "app/room_state.h"
#include "support/records.h"
#include "support/room_reports.h"
#include "support/utf8.h"

namespace {

using sdk::LeftCause;
using zelltest::J;
using zelltest::Joined;
using zelltest::Left;

using zelltest::U;

}  // namespace

class RoomStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void every_cause_in_words() {
    struct Row {
      sdk::RoomPresence report;
      const char* text;
    };
    const Row rows[] = {
        {Left(LeftCause::Kicked, "bob", "spam"), "left: kicked by bob: spam"},
        {Left(LeftCause::Kicked), "left: kicked"},
        {Left(LeftCause::Banned, "bob"), "left: banned by bob"},
        {Left(LeftCause::AffiliationChanged), "left: removed: your affiliation changed"},
        {Left(LeftCause::MembersOnly), "left: removed: the room became members-only"},
        {Left(LeftCause::ServiceShutdown), "left: the service shut down"},
        {Left(LeftCause::Destroyed, "", "moved", "new@muc.example"),
         "left: the room was destroyed: moved; it continues at new@muc.example"},
        {Left(LeftCause::Destroyed), "left: the room was destroyed"},
        {Left(LeftCause::JoinRefused, "", "join r refused: forbidden (auth)"),
         "left: the join failed: join r refused: forbidden (auth)"},
        {Left(LeftCause::Disconnected), "left: disconnected"},
        {Left(LeftCause::NotRejoined), "left: not joined since the reconnect"},
        {Left(LeftCause::NotAnOccupant), "left: the room no longer counted you as an occupant"},
        {Left(LeftCause::Other), "left: the room ended your occupancy"},
        {sdk::RoomJoining(J("room@muc.example")), "joining"},
        {Joined("alice"), "joined as alice"},
        {Joined("alice2", false, true), "joined as alice2 (nickname given by the room)"},
    };
    for (const Row& r : rows) {
      zell::TabState s;
      zell::ApplyRoomPresence(s, r.report);
      QCOMPARE(zell::RoomStateText(s), U(r.text));
      // Only a plain join goes without a state line.
      const bool plain = std::string_view(r.text) == "joined as alice";
      QCOMPARE(zell::RoomStateLine(s).has_value(), !plain);
    }
  }

  // What a join said stays while the room is joined; a new join starts
  // afresh; a join after a self-ping found us gone says so.
  void reports_in_sequence() {
    zell::TabState s;
    zell::ApplyRoomPresence(s, Joined("alice", true));
    zell::ApplyRoomPresence(s, Joined("al", false, true));  // a nick change later
    QCOMPARE(s.nick, std::string("al"));
    QVERIFY(s.created && s.nickAssigned);
    QVERIFY(zell::RoomStateText(s).contains(U("a new room")));

    zell::ApplyRoomPresence(s, Left(LeftCause::Kicked));
    QVERIFY(!s.created);
    zell::ApplyRoomPresence(s, sdk::RoomJoining(J("room@muc.example")));
    zell::ApplyRoomPresence(s, Joined("alice"));
    QVERIFY(!s.created && !s.nickAssigned && !s.rejoined);
    QVERIFY(!zell::RoomStateLine(s));

    zell::ApplyRoomPresence(s, Left(LeftCause::NotAnOccupant));
    zell::ApplyRoomPresence(s, sdk::RoomJoining(J("room@muc.example"), true));
    QVERIFY(zell::RoomStateText(s).startsWith(U("joining again")));
    zell::ApplyRoomPresence(s, Joined("alice"));
    QVERIFY(s.rejoined);
    QCOMPARE(zell::RoomStateText(s), U("joined as alice; joined again after the room had lost you"));
  }

  // The room's words in the tooltip and state line lose their directional
  // controls, and the ones in right-to-left script are isolated, so a
  // reason cannot reorder the words after it; the plain text keeps them.
  void the_rooms_words_are_drawn_isolated() {
    zell::TabState s;
    const QString override(QChar(0x202e));
    const QString hebrew = QString(QChar(0x05dc)) + QChar(0x05da);
    const QString isolated = QChar(0x2068) + hebrew + QChar(0x2069);
    zell::ApplyRoomPresence(
        s, Left(LeftCause::Kicked, (override + U("bob")).toStdString(), hebrew.toStdString()));
    QCOMPARE(zell::RoomStateText(s), U("left: kicked by ") + override + U("bob: ") + hebrew);
    QCOMPARE(zell::DrawnRoomStateText(s), U("left: kicked by bob: ") + isolated);
    QCOMPARE(zell::RoomStateLine(s).value_or(QString()), zell::DrawnRoomStateText(s));
  }

  // The user's role shows in the state when it is not participant; a change
  // of role or affiliation in a joined room is a notice, one on the join
  // itself is not.
  void role_and_affiliation() {
    auto joined = [](const char* role, const char* affiliation) {
      sdk::RoomPresence p = Joined("alice");
      p.Role = role;
      p.Affiliation = affiliation;
      return p;
    };
    zell::TabState s;
    zell::ApplyRoomPresence(s, joined("participant", "none"));
    QVERIFY(!zell::RoomStateLine(s));
    zell::TabState before = s;
    zell::ApplyRoomPresence(s, joined("visitor", "none"));
    QCOMPARE(zell::RoomStateLine(s).value_or(QString()),
             U("joined as alice; role: visitor (you cannot send messages)"));
    QCOMPARE(zell::StandingChange(before, s).value_or(QString()),
             U("Your role changed from participant to visitor: you can no longer send messages"));
    before = s;
    zell::ApplyRoomPresence(s, joined("moderator", "admin"));
    QCOMPARE(zell::RoomStateText(s), U("joined as alice; role: moderator"));
    QCOMPARE(zell::StandingChange(before, s).value_or(QString()),
             U("Your role changed from visitor to moderator: you can send messages again; "
               "Your affiliation changed from none to admin"));
    // A presence that names neither keeps both, and changes nothing.
    before = s;
    zell::ApplyRoomPresence(s, joined("", ""));
    QCOMPARE(s.role, std::string("moderator"));
    QVERIFY(!zell::StandingChange(before, s));
    // The first join, and a join after leaving, are no change.
    zell::TabState fresh;
    zell::TabState first = fresh;
    zell::ApplyRoomPresence(first, joined("visitor", "none"));
    QVERIFY(!zell::StandingChange(fresh, first));
    zell::TabState left;
    zell::ApplyRoomPresence(left, Left(LeftCause::Disconnected));
    zell::TabState back = left;
    zell::ApplyRoomPresence(back, joined("visitor", "none"));
    QVERIFY(!zell::StandingChange(left, back));
  }

  void a_failed_send_says_so_in_its_author_line() {
    zell::Message m = zelltest::MakeMessage("You", "hello");
    m.SendFailure = "not-acceptable (cancel): You are not currently connected to this chat";
    QCOMPARE(zell::AuthorLine(m),
             U("You \u26a0 not sent: not-acceptable (cancel): You are not currently connected to this chat"));
  }
};

QTEST_GUILESS_MAIN(RoomStateTest)
#include "test_room_state.moc"
