// What corrections, retractions and reactions look like on a row: a
// corrected row carries a dim "edited" mark left of its time, with the time
// of the edit as tooltip, and its author line reads as before; a retracted
// row's notice is dim; reactions are chips on a line of their own under the
// row, with who reacted as tooltip.
#include <QApplication>
#include <QHelpEvent>
#include <QLocale>
#include <QTest>
#include <QToolTip>

#include "app/handlers.h"
#include "base/isolate.h"
#include "conversation/row_details.h"
#include "support/addresses.h"
#include "support/pixels.h"
#include "support/room_list_test.h"
#include "support/themed_window.h"
#include "support/utf8.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"
#include "timeline/message_model.h"
#include "timeline/reaction_chips.h"

namespace {

using zelltest::PixelsNear;
using zelltest::U;

// Checks how rows look once a message was corrected, retracted or reacted to. Bob makes an
// ordinary room message, and each test then sets the state on the record directly, with no
// correction, retraction or reaction arriving from the library. After Show the tests ask the
// delegate where each part lies and check the grabbed pixels or the tooltip there.
zell::Message Bob(const std::string& body) {
  sdk::XMPPChatMessage msg;
  msg.Type = "groupchat";
  msg.From = zelltest::J("room@muc.example/bob");
  msg.Body = sdk::MakeShared<std::string>(body);
  msg.ParseReply();
  return zell::BuildMessage(msg, zell::kNotAReply, zell::LiveNow());
}

}  // namespace

class RowEditsTest : public zelltest::RoomListTest {
  Q_OBJECT

 private Q_SLOTS:

  void correctedRowCarriesADimMarkWithTheEditTime() {
    zell::Message plain = Bob("as sent");
    zell::Message edited = Bob("as corrected");
    edited.More.Change().Edited = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    Show({plain, edited});
    const zell::Message& shown = tab_->Messages[1];
    const QRect time = View().Delegate().SentTimeArea(1).translated(RowRect(1).topLeft());
    // The mark is placed from the time's rectangle, so that one is worked out first and handed in.
    const QRect mark = View().Delegate().EditedMark(shown, RowRect(1), time);
    QVERIFY(!mark.isEmpty());
    QVERIFY(mark.right() < time.left());
    // Row 0 was never corrected, so its mark must be empty even though a usable time rectangle,
    // row 1's, is passed.
    QVERIFY(View().Delegate().EditedMark(tab_->Messages[0], RowRect(0), time).isEmpty());
    const QImage shot = View().viewport()->grab().toImage();
    QVERIFY(PixelsNear(shot, mark, View().palette().color(QPalette::PlaceholderText), 10) > 5);
    QCOMPARE(PixelsNear(shot, mark, View().palette().color(QPalette::Text), 10), 0);
    QCOMPARE(TooltipAt(mark.center()),
             U("Edited ") + QLocale().toString(edited.More.Get().Edited.toLocalTime(), QLocale::LongFormat));
    QCOMPARE(View().model()->index(1, 0).data(zell::MessageListModel::AuthorLineRole).toString(), U("bob"));
  }

  void retractedNoticeIsDim() {
    zell::Message gone = Bob("message retracted");
    gone.Retracted = true;
    Show({gone});
    // Only the text area is measured, so the colours of the author line and the time don't count.
    const QRect text = View().Delegate().TextArea(0).translated(RowRect(0).topLeft());
    const QImage shot = View().viewport()->grab().toImage();
    QVERIFY(PixelsNear(shot, text, View().palette().color(QPalette::PlaceholderText), 10) > 5);
    QCOMPARE(PixelsNear(shot, text, View().palette().color(QPalette::Text), 10), 0);
  }

  void reactionsAreChipsUnderTheRow() {
    zell::Message bare = Bob("lunch?");
    zell::Message liked = Bob("lunch?");
    // The reactions sit behind a shared pointer, so it has to be set before Put can be called
    // through it.
    liked.More.Change().Reactions = std::make_shared<zell::RowReactions>();
    QVERIFY(liked.More.Get().Reactions->Put(0, "alice", {"👍"}));
    // Two emoji between two people make two chips, not three: the thumb is shared by alice and
    // carol, the pizza is carol's alone.
    QVERIFY(liked.More.Get().Reactions->Put(0, "carol", {"👍", "🍕"}));
    Show({bare, liked});
    // Both rows hold the same text, so the extra height comes from the chip line. QTRY_VERIFY
    // keeps running the event loop until the check holds or times out, so the height may settle
    // after Show has returned.
    QTRY_VERIFY(RowRect(1).height() >= RowRect(0).height() + zell::ChipsHeight(View().font()));
    const QPoint origin = View().Delegate().ChipsOrigin(1, RowRect(1));
    const auto chips = zell::ChipRects(tab_->Messages[1], View().font(), origin, View().Delegate().ContentWidth());
    QCOMPARE(chips.size(), std::size_t(2));
    QVERIFY(chips[1].bottom() <= RowRect(1).bottom());
    QCOMPARE(TooltipAt(chips[0].center()), zell::IsolatedText(std::string("alice, carol")));
    QCOMPARE(TooltipAt(chips[1].center()), zell::IsolatedText(std::string("carol")));
  }
};

QTEST_MAIN(RowEditsTest)
#include "test_row_edits.moc"
