// Who may change a room's row: a correction or retraction only from the
// row's own occupant (by occupant id when both have one, else by nick), a
// moderation only from the room itself; the target is found by the ids a
// stanza names, and the first row to take an id keeps it. A private row
// (an occupant's private message, a contact's message) is changed only by
// its sender, and named only by a private message.
#include <QtTest>
#include <memory>

#include "conversation/room_edits.h"
#include "support/addresses.h"

namespace {

using zelltest::J;

constexpr const char* kRoom = "lobby@conference.example.test";

// Builds a room message as if it had been received: `id` is the sender's own id and `stanzaId` the
// one the room gave. The occupant key comes from this tab's Rows, so a row must be appended to the
// tab it was built with.
zell::Message Row(const zell::MucTab& tab, const char* nick, const char* id, const char* stanzaId,
                  const char* occupant = "") {
  zell::Message m;
  m.Author = nick;
  m.Content = "original";
  m.ID = id;
  m.ReplyID = zell::kNotAReply;
  m.Raw.Type = "groupchat";
  m.Raw.AnswerKind = zell::AnswerIdKind::RoomStanzaId;
  m.Raw.AnswerId = stanzaId;
  m.Occupant = tab.Rows.OccupantKey(occupant);
  // Gives each row an image, so that the correction and retraction checks can see it disappear.
  m.ImageLink = "https://example.test/a.png";
  return m;
}

// Indexes the row under the position it is about to take, which is the size before the push.
// Indexing must also come first because the push moves the message away. Whatever the index
// depends on, such as ID and Raw, has to be set before this call.
void Append(zell::MucTab& tab, zell::Message m) {
  zell::IndexRow(tab, m, tab.Messages.size());
  tab.Messages.push_back(std::move(m));
}

// Wraps the edits in a stanza from the given address. The type is that of a room message; tests of
// private rows overwrite it with "chat" afterwards.
sdk::XMPPChatMessage From(const char* from, sdk::MessageEdits edits) {
  sdk::XMPPChatMessage m;
  m.From = J(from);
  m.Type = "groupchat";
  m.Edits = sdk::MakeShared<sdk::MessageEdits>(std::move(edits));
  return m;
}

// With `occupant` left out, the sender can be matched by the nick in From alone.
sdk::MessageEdits Correct(const char* id, const char* occupant = "") {
  sdk::MessageEdits e;
  e.ReplaceId = id;
  e.OccupantId = occupant;
  return e;
}

sdk::MessageEdits Retract(sdk::RetractBy by, const char* id, const char* occupant = "") {
  sdk::MessageEdits e;
  e.Retract = by;
  e.RetractId = id;
  e.OccupantId = occupant;
  return e;
}

// The tests check two stages apart. The Find functions look up the row a stanza names and judge
// whether its sender may change it; the Apply functions then change the row they are handed,
// without being asked who sent the edit. Each function ending in _data feeds the test of the same
// name one table row at a time.
class RoomEditsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<zell::MucTab> tabs_;
  // A plain pointer to what tabs_ owns, set anew in init().
  zell::MucTab* tab = nullptr;

 private Q_SLOTS:
  // Qt Test runs this before each test function and again for each table row, so no case sees
  // another's changes. The rows start as 0 for alice, 1 for bob, who has no occupant id, and 2 for
  // mallory. Tests that append count on from there: the next row is 3.
  void init() {
    tabs_ = std::make_unique<zell::MucTab>();
    tab = tabs_.get();
    tab->Jid = J(kRoom);
    Append(*tab, Row(*tab, "alice", "a1", "s1", "oid-alice"));
    Append(*tab, Row(*tab, "bob", "b1", "s2"));
    // Reuses alice's id: it must not take her row's entry over.
    Append(*tab, Row(*tab, "mallory", "a1", "s3", "oid-mallory"));
  }

  void corrections_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("replaceId");
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("row");
    using V = zell::EditVerdict;
    // "a1" is the id of both row 0 and row 2; expecting row 0 shows that the first holder kept it.
    QTest::newRow("same occupant id") << "lobby@conference.example.test/alice" << "a1" << "oid-alice" << int(V::Apply) << 0;
    QTest::newRow("same occupant id, new nick") << "lobby@conference.example.test/alice2" << "a1" << "oid-alice"
                                                << int(V::Apply) << 0;
    // When both sides have an occupant id the nick no longer counts: the nick is alice's, but
    // "oid-mallory" differs from the "oid-alice" on row 0. The case above is the reverse, a new
    // nick with the right id.
    QTest::newRow("her nick, another occupant id") << "lobby@conference.example.test/alice" << "a1" << "oid-mallory"
                                                   << int(V::Refused) << 0;
    QTest::newRow("no occupant ids: by nick") << "lobby@conference.example.test/bob" << "b1" << "" << int(V::Apply) << 1;
    QTest::newRow("another nick, no occupant ids") << "lobby@conference.example.test/mallory" << "b1" << ""
                                                   << int(V::Refused) << 1;
    // The nick is bob's, but it is an occupant of another room, so an equal nick alone is not
    // enough.
    QTest::newRow("another room") << "other@conference.example.test/bob" << "b1" << "" << int(V::Refused) << 1;
    QTest::newRow("the room itself") << kRoom << "b1" << "" << int(V::Refused) << 1;
    // The row number here is a filler, since nothing is compared with it when the verdict is
    // NotFound.
    QTest::newRow("unknown id") << "lobby@conference.example.test/bob" << "zz" << "" << int(V::NotFound) << 0;
  }
  void corrections() {
    QFETCH(QString, from);
    QFETCH(QString, replaceId);
    QFETCH(QString, occupant);
    QFETCH(int, verdict);
    QFETCH(int, row);
    // The temporary byte arrays live until the end of this full expression, so the pointers stay
    // valid while both helpers run.
    const auto msg = From(from.toUtf8().constData(),
                          Correct(replaceId.toUtf8().constData(), occupant.toUtf8().constData()));
    const zell::EditTarget target = zell::FindCorrected(*tab, msg);
    QCOMPARE(int(target.verdict), verdict);
    // A refused edit still reports the row it named, so the row is checked for Refused as well as
    // for Apply.
    if (target.verdict != zell::EditVerdict::NotFound) QCOMPARE(int(target.row), row);
  }

  void retractions_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("by");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<int>("verdict");
    using V = zell::EditVerdict;
    // The enums travel through the table as int, which Qt Test can store and print without
    // registering a metatype; the test casts them back.
    const int author = int(sdk::RetractBy::Author), moderator = int(sdk::RetractBy::Moderator);
    QTest::newRow("author by stanza id") << "lobby@conference.example.test/alice" << author << "s1" << "oid-alice"
                                         << int(V::Apply);
    QTest::newRow("author by own id") << "lobby@conference.example.test/bob" << author << "b1" << "" << int(V::Apply);
    QTest::newRow("somebody else") << "lobby@conference.example.test/mallory" << author << "s2" << "oid-mallory"
                                   << int(V::Refused);
    QTest::newRow("room moderates") << kRoom << moderator << "s2" << "" << int(V::Apply);
    // "s1" is a row that exists, so the refusal is about the sender: an occupant's address cannot
    // speak for the room.
    QTest::newRow("occupant claims moderation") << "lobby@conference.example.test/mallory" << moderator << "s1" << ""
                                                << int(V::Refused);
    // The author's retraction above finds the same row by "b1", but a moderation is looked up by
    // the room's stanza id alone. Sender ids can repeat, as "a1" does, and so could point at the
    // wrong message.
    QTest::newRow("moderation by sender id only") << kRoom << moderator << "b1" << "" << int(V::NotFound);
    QTest::newRow("unknown") << kRoom << moderator << "s9" << "" << int(V::NotFound);
  }
  void retractions() {
    QFETCH(QString, from);
    QFETCH(int, by);
    QFETCH(QString, target);
    QFETCH(QString, occupant);
    QFETCH(int, verdict);
    const auto msg = From(from.toUtf8().constData(), Retract(sdk::RetractBy(by), target.toUtf8().constData(),
                                                             occupant.toUtf8().constData()));
    QCOMPARE(int(zell::FindRetracted(*tab, msg).verdict), verdict);
  }

  // A tombstone stands in the place of the message it replaces, so the row is found by the
  // message's own StanzaID, here "s2", bob's row 1. It carries a moderator's retraction yet comes
  // from bob's address, which without the Tombstone flag would be refused. The same stanza id
  // under mallory's address is refused, as row 1 is not hers.
  void tombstoneNamesItsOwnRow() {
    sdk::MessageEdits e = Retract(sdk::RetractBy::Moderator, "");
    e.Tombstone = true;
    auto own = From("lobby@conference.example.test/bob", e);
    own.StanzaID = sdk::MakeShared<sdk::StanzaID>(sdk::StanzaID{{}, "s2", J(kRoom)});
    const auto target = zell::FindRetracted(*tab, own);
    QCOMPARE(int(target.verdict), int(zell::EditVerdict::Apply));
    QCOMPARE(int(target.row), 1);
    auto other = From("lobby@conference.example.test/mallory", e);
    other.StanzaID = own.StanzaID;
    QCOMPARE(int(zell::FindRetracted(*tab, other).verdict), int(zell::EditVerdict::Refused));
  }

  void reactionsAreOneSetPerOccupant() {
    auto react = [&](const char* from, const char* occupant, std::vector<std::string> emojis) {
      sdk::MessageEdits e;
      e.ReactionsTo = "s2";
      e.OccupantId = occupant;
      e.Reactions = std::move(emojis);
      return From(from, std::move(e));
    };
    // Bob's row, the one "s2" names. The reference is kept through the test, which appends no rows
    // after taking it.
    zell::Message& row = tab->Messages[1];
    const auto alice = react("lobby@conference.example.test/alice", "oid-alice", {"👍", "❤"});
    QCOMPARE(int(zell::FindReacted(*tab, alice).verdict), int(zell::EditVerdict::Apply));
    QVERIFY(zell::ApplyReactions(*tab, row, alice));
    QVERIFY(zell::ApplyReactions(*tab, row, react("lobby@conference.example.test/bob", "", {"👍"})));
    // Alice's new set replaces hers, under a new nick too.
    QVERIFY(zell::ApplyReactions(*tab, row, react("lobby@conference.example.test/alice2", "oid-alice", {"👍"})));
    // Alice's second set dropped her heart, leaving one chip: the thumb, counted once for her and
    // once for bob. The names show the nick she used last.
    auto chips = row.More.Get().Reactions->Chips();
    QCOMPARE(chips.size(), std::size_t(1));
    QCOMPARE(chips[0].count, 2);
    QCOMPARE(QString::fromStdString(chips[0].who), QStringLiteral("alice2, bob"));
    // The room itself and other rooms react in nobody's name.
    QCOMPARE(int(zell::FindReacted(*tab, react(kRoom, "", {"x"})).verdict), int(zell::EditVerdict::Refused));
    QCOMPARE(int(zell::FindReacted(*tab, react("other@conference.example.test/bob", "", {"x"})).verdict),
             int(zell::EditVerdict::Refused));
    // Bounded: distinct reactions on a row, and reactors.
    std::vector<std::string> many;
    // The row already shows the thumb, so kMaxDistinct new reactions would make one more than the
    // limit. The set is refused whole: the next check still finds a single chip.
    for (std::size_t i = 0; i < zell::RowReactions::kMaxDistinct; ++i) many.push_back("r" + std::to_string(i));
    QVERIFY(!zell::ApplyReactions(*tab, row, react("lobby@conference.example.test/carol", "", many)));
    QCOMPARE(row.More.Get().Reactions->Chips().size(), std::size_t(1));
    // Alice and bob already hold two of the kMaxReactors places, so the last two of these
    // newcomers are turned away. Results are not checked in the loop because they differ; the
    // count afterwards shows the limit.
    for (std::size_t i = 0; i < zell::RowReactions::kMaxReactors; ++i) {
      zell::ApplyReactions(*tab, row, react(("lobby@conference.example.test/n" + std::to_string(i)).c_str(), "", {"👍"}));
    }
    QCOMPARE(row.More.Get().Reactions->Chips()[0].count, int(zell::RowReactions::kMaxReactors));
    // An empty set takes one's reactions back.
    zell::Message& other = tab->Messages[0];
    // ApplyReactions works on the row it is given and does not look at ReactionsTo, which still
    // says "s2" here although this is row 0. Once the last reactor is gone the row drops its
    // Reactions altogether, rather than keeping an empty set.
    QVERIFY(zell::ApplyReactions(*tab, other, react("lobby@conference.example.test/bob", "", {"x"})));
    QVERIFY(zell::ApplyReactions(*tab, other, react("lobby@conference.example.test/bob", "", {})));
    QVERIFY(!other.More.Get().Reactions);
  }

  // Reactions that arrive before their message are kept with the time they came, and taken when
  // the row appears. The row must be appended before TakePendingReactions, which is told its
  // position, 3. The reaction to "s8", kept as of 1000 seconds earlier, is too old by then and
  // goes in the same call, though it names another message.
  void reactionsWaitForTheirMessageAWhile() {
    sdk::MessageEdits e;
    e.ReactionsTo = "s9";
    e.Reactions = {"🎉"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    zell::KeepPendingReaction(*tab, From("lobby@conference.example.test/bob", e), now);
    e.ReactionsTo = "s8";
    zell::KeepPendingReaction(*tab, From("lobby@conference.example.test/bob", e), now.addSecs(-1000));
    Append(*tab, Row(*tab, "carol", "c1", "s9"));
    QVERIFY(zell::TakePendingReactions(*tab, 3, now));
    QCOMPARE(tab->Messages[3].More.Get().Reactions->Chips()[0].count, 1);
    QVERIFY(tab->PendingReactions.empty());  // the old one is dropped
    // These all have the same sender and target and still fill the list to its limit, so pending
    // reactions are not merged.
    for (std::size_t i = 0; i < 2 * zell::kMaxPendingReactions; ++i) {
      zell::KeepPendingReaction(*tab, From("lobby@conference.example.test/bob", e), now);
    }
    QCOMPARE(tab->PendingReactions.size(), zell::kMaxPendingReactions);
  }

  // Private rows: bob's private message to the user through the room, and
  // a contact's message in a one-to-one tab. They are named by their `id`
  // only, and a correction, reaction or retraction of one counts only from
  // its sender.
  void privateChanges_data() {
    QTest::addColumn<bool>("inRoom");  // else in the contact's tab
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<int>("verdict");
    using V = zell::EditVerdict;
    QTest::newRow("same occupant") << true << "lobby@conference.example.test/bob" << "chat" << "p1" << ""
                                   << int(V::Apply);
    // Row 4 carries "oid-bob". The case above gives no occupant id and so falls back on the nick;
    // this one matches both.
    QTest::newRow("same occupant id") << true << "lobby@conference.example.test/bob" << "chat" << "p1" << "oid-bob"
                                      << int(V::Apply);
    QTest::newRow("his nick, another occupant id") << true << "lobby@conference.example.test/bob" << "chat" << "p1"
                                                   << "oid-mallory" << int(V::Refused);
    // Unlike a room row, where a known occupant id under a new nick is enough, a private row also
    // needs the sender's address to match.
    QTest::newRow("another occupant, his occupant id") << true << "lobby@conference.example.test/mallory" << "chat"
                                                       << "p1" << "oid-bob" << int(V::Refused);
    QTest::newRow("the room itself") << true << kRoom << "chat" << "p1" << "" << int(V::Refused);
    QTest::newRow("unknown id") << true << "lobby@conference.example.test/bob" << "chat" << "zz" << ""
                                << int(V::NotFound);
    // A room message names no private row, nor a private message a room row.
    QTest::newRow("room message, private id") << true << "lobby@conference.example.test/bob" << "groupchat" << "p1"
                                              << "" << int(V::NotFound);
    // "b1" is the id of bob's room rows 1 and 3, but a stanza of type "chat" does not reach them.
    QTest::newRow("private message, room ids") << true << "lobby@conference.example.test/bob" << "chat" << "b1"
                                               << "" << int(V::NotFound);
    // In a contact's tab the part after the slash is only the device, so the laptop may change
    // what the phone sent.
    QTest::newRow("contact, another device") << false << "friend@example.test/laptop" << "chat" << "c1" << ""
                                             << int(V::Apply);
    QTest::newRow("another contact") << false << "mallory@example.test/x" << "chat" << "c1" << "" << int(V::Refused);
    QTest::newRow("contact, unknown id") << false << "friend@example.test/phone" << "chat" << "zz" << ""
                                         << int(V::NotFound);
  }
  // Sends a correction, a reaction and a retraction with the same sender and id through their
  // lookups, and expects one verdict from all three.
  void privateChanges() {
    QFETCH(bool, inRoom);
    QFETCH(QString, from);
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, occupant);
    QFETCH(int, verdict);
    tab->isMuc = true;
    Append(*tab, Row(*tab, "bob", "b1", "s4"));
    zell::Message bobs = Row(*tab, "bob", "p1", "", "oid-bob");
    // Row() made this a room message. Resetting Raw clears the room's answer id and kind, and the
    // type "chat" makes the row private; both must be done before Append indexes it.
    bobs.Raw = zell::ReceivedStanza{};
    bobs.Raw.Type = "chat";
    Append(*tab, bobs);
    zell::MucTab contact;
    contact.Jid = J("friend@example.test");
    zell::Message friends = bobs;
    friends.Author = "phone";
    friends.ID = "c1";
    // The copied occupant key belongs to the room tab's Rows and would mean nothing in this one.
    friends.Occupant = 0;
    Append(contact, friends);
    const zell::MucTab& in = inRoom ? *tab : contact;
    // init() left rows 0 to 2 and "b1" was added as row 3, so bob's private message is row 4. The
    // contact's tab holds one row.
    const std::size_t row = inRoom ? 4 : 0;

    // Named strings, because their c_str() pointers are used across several statements below.
    const std::string sender = from.toStdString(), named = id.toStdString(), oid = occupant.toStdString();
    auto correction = From(sender.c_str(), Correct(named.c_str(), oid.c_str()));
    sdk::MessageEdits e;
    e.ReactionsTo = named;
    e.OccupantId = oid;
    e.Reactions = {"👍"};
    auto reaction = From(sender.c_str(), e);
    auto retraction = From(sender.c_str(), Retract(sdk::RetractBy::Author, named.c_str(), oid.c_str()));
    for (auto* m : {&correction, &reaction, &retraction}) m->Type = type.toStdString();
    const std::pair<const char*, zell::EditTarget> found[] = {{"correction", zell::FindCorrected(in, correction)},
                                                              {"reaction", zell::FindReacted(in, reaction)},
                                                              {"retraction", zell::FindRetracted(in, retraction)}};
    for (const auto& [what, target] : found) {
      QVERIFY2(int(target.verdict) == verdict, what);
      if (target.verdict == zell::EditVerdict::Apply) QCOMPARE(target.row, row);
    }
  }

  // A contact's reactions are one set whichever device sends them, under
  // the contact's address; an occupant's are under the nick.
  void privateReactionsAreTheSendersSet() {
    // The phone's thumb and party popper are replaced by the laptop's party popper, leaving one
    // chip with count 1. Sets kept per device would give two chips, with the popper counted twice.
    zell::MucTab contact;
    contact.Jid = J("friend@example.test");
    zell::Message friends;
    friends.Author = "phone";
    friends.ID = "c1";
    friends.Raw.Type = "chat";
    Append(contact, friends);
    auto react = [](const char* from, std::vector<std::string> emojis) {
      sdk::MessageEdits e;
      e.ReactionsTo = "c1";
      e.Reactions = std::move(emojis);
      auto m = From(from, std::move(e));
      m.Type = "chat";
      return m;
    };
    zell::Message& row = contact.Messages[0];
    QVERIFY(zell::ApplyReactions(contact, row, react("friend@example.test/phone", {"👍", "🎉"})));
    QVERIFY(zell::ApplyReactions(contact, row, react("friend@example.test/laptop", {"🎉"})));
    const auto chips = row.More.Get().Reactions->Chips();
    QCOMPARE(chips.size(), std::size_t(1));
    QCOMPARE(chips[0].count, 1);
    QCOMPARE(QString::fromStdString(chips[0].who), QStringLiteral("friend@example.test"));
  }

  void changesShowWhatTheySay() {
    zell::Message& row = tab->Messages[0];
    zell::Message corrected = Row(*tab, "alice", "a2", "s4");
    corrected.Content = "fixed";
    // The corrected text comes without an image, so the old image must go rather than stay beside
    // the new text.
    corrected.ImageLink.clear();
    // The time of the edit is passed in and must come back unchanged in Edited, so the check does
    // not depend on the clock.
    const QDateTime when = QDateTime::currentDateTimeUtc();
    zell::ApplyCorrection(row, std::move(corrected), when);
    QCOMPARE(QString::fromStdString(row.Content), QStringLiteral("fixed"));
    QCOMPARE(row.More.Get().Edited, when);
    QVERIFY(row.ImageLink.empty());
    QCOMPARE(row.Author, std::string("alice"));  // the author line stays

    // Applied directly to row 1. The notice replaces the content, and the reason follows a colon
    // only when there is one.
    sdk::MessageEdits e = Retract(sdk::RetractBy::Moderator, "s2");
    e.Reason = "spam";
    zell::ApplyRetraction(tab->Messages[1], e);
    QCOMPARE(QString::fromStdString(tab->Messages[1].Content), QStringLiteral("removed by a moderator: spam"));
    QVERIFY(tab->Messages[1].ImageLink.empty() && tab->Messages[1].Retracted);
    e.Reason.clear();
    QCOMPARE(QString::fromStdString(zell::RetractionNotice(e)), QStringLiteral("removed by a moderator"));
    QCOMPARE(QString::fromStdString(zell::RetractionNotice(Retract(sdk::RetractBy::Author, "s1"))),
             QStringLiteral("message retracted"));
    // A retracted row is corrected no more.
    QCOMPARE(int(zell::FindCorrected(*tab, From("lobby@conference.example.test/bob", Correct("b1"))).verdict),
             int(zell::EditVerdict::Refused));
  }
};

}  // namespace

// Runs the tests under QCoreApplication, so no display is needed. The generated moc code has to be
// included below the class, since Q_OBJECT is used in a source file and in an unnamed namespace
// that no other file can reach.
QTEST_GUILESS_MAIN(RoomEditsTest)
#include "test_room_edits.moc"
