// The row index finds a row by the ids its record holds and by the ids a
// correction gave it later; whoever took an id first keeps it, through
// every growth of the tables (which read the ids back from the records).
#include <QtTest>
#include <memory>
#include <string>

#include "conversation/records.h"

namespace {

std::string SenderId(int i) { return "m-" + std::to_string(i); }
std::string StanzaId(int i) { return "0f3c2b1a-" + std::to_string(i); }

class RowIndexTest : public QObject {
  Q_OBJECT

  std::unique_ptr<zell::MucTab> tab_;

  // Indexes the record, then appends it, as the tab does.
  void Append(std::string id, std::string stanzaId) {
    zell::Message m;
    m.ID = std::move(id);
    m.Raw.AnswerId = std::move(stanzaId);
    tab_->Rows.AddRow(m, tab_->Messages.size(), !m.Raw.AnswerId.empty());
    tab_->Messages.push_back(std::move(m));
  }
  const zell::RowIndex& Rows() const { return tab_->Rows; }

 private Q_SLOTS:
  void init() { tab_ = std::make_unique<zell::MucTab>(); }

  void findsEveryRowThroughGrowth() {
    constexpr int kRows = 5000;
    for (int i = 0; i < kRows; ++i) Append(SenderId(i), i % 3 == 0 ? std::string() : StanzaId(i));
    for (int i = 0; i < kRows; ++i) {
      QCOMPARE(Rows().BySenderId(SenderId(i)), std::optional<std::size_t>(i));
      const auto byStanza = Rows().ByStanzaId(StanzaId(i));
      QCOMPARE(byStanza, i % 3 == 0 ? std::nullopt : std::optional<std::size_t>(i));
    }
    // A sender id is no stanza id, nor the other way round.
    QVERIFY(!Rows().ByStanzaId(SenderId(1)));
    QVERIFY(!Rows().BySenderId(StanzaId(1)));
    QVERIFY(!Rows().BySenderId("m-"));
    QVERIFY(!Rows().BySenderId(""));
  }

  void firstRowKeepsItsId() {
    Append("a1", "s1");
    Append("b1", "s2");
    Append("a1", "s1");  // reuses both of the first row's ids
    QCOMPARE(Rows().BySenderId("a1"), std::optional<std::size_t>(0));
    QCOMPARE(Rows().ByStanzaId("s1"), std::optional<std::size_t>(0));

    // A correction's own id names the corrected row from then on...
    tab_->Rows.AddSenderId("c1", 1);
    QCOMPARE(Rows().BySenderId("c1"), std::optional<std::size_t>(1));
    // ...but cannot take another row's id, nor a later row the correction's.
    tab_->Rows.AddSenderId("a1", 1);
    QCOMPARE(Rows().BySenderId("a1"), std::optional<std::size_t>(0));
    Append("c1", "s4");
    QCOMPARE(Rows().BySenderId("c1"), std::optional<std::size_t>(1));
    QCOMPARE(Rows().ByStanzaId("s4"), std::optional<std::size_t>(3));
    tab_->Rows.AddSenderId("c1", 2);
    QCOMPARE(Rows().BySenderId("c1"), std::optional<std::size_t>(1));
  }

  void recordsWithoutIdsAreNotFiled() {
    Append("", "");
    Append("x", "");
    QVERIFY(!Rows().BySenderId(""));
    QVERIFY(!Rows().ByStanzaId(""));
    QCOMPARE(Rows().BySenderId("x"), std::optional<std::size_t>(1));
  }
};

}  // namespace

QTEST_GUILESS_MAIN(RowIndexTest)
#include "test_row_index.moc"
