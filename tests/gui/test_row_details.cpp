// What a row shows beside its author line: the time it was sent (the
// room's delay stamp for history, else the arrival), dimmed at the right,
// with the full date as the row's tooltip; and the mark of a private
// message, in the accent colour, with "private message" as its tooltip and
// accessible description. The author line's own text stays as it was.
#include <QApplication>
#include <QHelpEvent>
#include <QLocale>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>

#include "app/app_state.h"
#include "app/handlers.h"
#include "app/tabs.h"
#include "conversation/row_details.h"
#include "support/addresses.h"
#include "support/pixels.h"
#include "support/room_list_test.h"
#include "support/themed_window.h"
#include "support/utf8.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"
#include "timeline/message_model.h"

namespace {

using zelltest::PixelsNear;

using zelltest::U;

// Checks a row's sent time and private mark from the library message down to painted pixels.
// Received makes the message, zell::BuildMessage turns it into a record together with its
// provenance, and the first test stops there and reads Sent. The other two pass records to Show
// and then read the list's model roles, delegate areas, grabbed pixels and tooltips. Show has to
// come first, because rows and their rectangles exist only once the list holds the records.
// Delegate areas are relative to a row, so the tests move them by the top left corner of RowRect.
sdk::XMPPChatMessage Received(const char* type, const char* from, const std::string& body,
                              const char* stamp = nullptr) {
  sdk::XMPPChatMessage msg;
  msg.Type = type;
  msg.From = zelltest::J(from);
  msg.Body = sdk::MakeShared<std::string>(body);
  if (stamp != nullptr) {
    // The stamp goes into a delay element of the message's own, although its from attribute names
    // the room. A stamp from the room itself is passed by another way, in zell::Provenance.
    std::vector<sdk::UnknownElement> unknown{{{"urn:xmpp:delay", "delay"}, "", {{"", "from", "room@muc.example"}, {"", "stamp", stamp}}}};
    msg.Unknown = sdk::MakeShared<std::vector<sdk::UnknownElement>>(std::move(unknown));
  }
  msg.ParseReply();
  return msg;
}


}  // namespace

class RowDetailsTest : public zelltest::RoomListTest {
  Q_OBJECT

 private Q_SLOTS:

  // The room's stamp (join history, archive) when it is one, else the
  // arrival; a delay the message itself carries is the sender's word.
  void sentTimeIsTheRoomsStampElseTheArrival() {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const zell::Message live = zell::BuildMessage(Received("groupchat", "room@muc.example/bob", "hi"), zell::kNotAReply,
                                                  zell::LiveNow());
    QVERIFY(live.Sent >= before.addSecs(-1) && live.Sent <= QDateTime::currentDateTimeUtc().addSecs(1));
    const zell::Message forged = zell::BuildMessage(
        Received("groupchat", "room@muc.example/bob", "old", "2027-01-01T00:00:00Z"), zell::kNotAReply,
        zell::LiveNow());
    QVERIFY(forged.Sent >= before.addSecs(-1));
    auto fromRoom = [](const char* stamp) { return zell::Provenance{stamp, std::chrono::system_clock::now()}; };
    const zell::Message history = zell::BuildMessage(Received("groupchat", "room@muc.example/bob", "old"),
                                                     zell::kNotAReply, fromRoom("2026-03-04T05:06:07.250Z"));
    QCOMPARE(history.Sent, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250), Qt::UTC));
    // 07:06:07 at two hours ahead of UTC is 05:06:07 UTC, so the offset has to be applied and not
    // dropped.
    const zell::Message zoned = zell::BuildMessage(Received("groupchat", "room@muc.example/bob", "old"),
                                                   zell::kNotAReply, fromRoom("2026-03-04T07:06:07+02:00"));
    QCOMPARE(zoned.Sent.toUTC(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    const zell::Message garbled =
        zell::BuildMessage(Received("groupchat", "room@muc.example/bob", "old"), zell::kNotAReply,
                           fromRoom("yesterday"));
    QVERIFY(garbled.Sent >= before.addSecs(-1));
  }

  void timeIsDimmedAtTheRightWithTheFullDateAsTooltip() {
    zell::Message m = zell::BuildMessage(Received("groupchat", "room@muc.example/bob", "the ring is in the middle"),
                                         zell::kNotAReply,
                                         zell::Provenance{"2026-03-04T05:06:07Z", std::chrono::system_clock::now()});
    Show({m});
    const QDateTime local = m.Sent.toLocalTime();
    QCOMPARE(zell::ShortSentTime(m), QLocale().toString(local.time(), QLocale::ShortFormat));
    QCOMPARE(View().model()->index(0, 0).data(Qt::ToolTipRole).toString(),
             QLocale().toString(local, QLocale::LongFormat));
    QCOMPARE(View().model()->index(0, 0).data(zell::MessageListModel::AuthorLineRole).toString(), U("bob"));

    const QRect time = View().Delegate().SentTimeArea(0).translated(RowRect(0).topLeft());
    // The text column starts kPaddingX into the row and is two paddings narrower than it, and
    // QRect::right() is left + width - 1. With a row at 0, 400 wide, and a padding of 8, the edge
    // is 0 + 8 + 400 - 16 - 1 = 391.
    QVERIFY(!time.isEmpty());
    // Right-aligned with the text below it, on the author line.
    QCOMPARE(time.right(), RowRect(0).left() + zell::MessageDelegate::kPaddingX + View().Delegate().RowWidth() -
                               2 * zell::MessageDelegate::kPaddingX - 1);
    QVERIFY(time.left() > RowRect(0).center().x());
    const QImage shot = View().viewport()->grab().toImage();
    const QColor dim = View().palette().color(QPalette::PlaceholderText);
    const QColor text = View().palette().color(QPalette::Text);
    // Smoothed glyph edges blend with the background, so a few matching pixels are enough for the
    // dim colour, while a single one near the text colour fails the test.
    QVERIFY(PixelsNear(shot, time, dim, 10) > 5);
    QCOMPARE(PixelsNear(shot, time, text, 10), 0);

    QCOMPARE(TooltipAt(RowRect(0).center()), QLocale().toString(local, QLocale::LongFormat));
  }

  // Both messages come from the same occupant and differ in type and body, so the mark has to
  // follow from the type "chat" rather than from the address.
  void privateMessagesCarryAMark() {
    const zell::Message inRoom = zell::BuildMessage(Received("groupchat", "room@muc.example/bob", "to all"),
                                                    zell::kNotAReply, zell::LiveNow());
    const zell::Message direct = zell::BuildMessage(Received("chat", "room@muc.example/bob", "just you"),
                                                    zell::kNotAReply, zell::LiveNow());
    Show({inRoom, direct});
    const QImage shot = View().viewport()->grab().toImage();
    const QColor accent = View().palette().color(QPalette::Link);
    const QRect mark = View().Delegate().PrivateMarkArea();
    QCOMPARE(PixelsNear(shot, mark.translated(RowRect(0).topLeft()), accent, 4), 0);
    // The mark is a solid block: its whole area must be in the accent colour, so 6 by 6 would need
    // 36 matching pixels, and the same spot in the ordinary row none.
    QCOMPARE(PixelsNear(shot, mark.translated(RowRect(1).topLeft()), accent, 4), mark.width() * mark.height());
    // The author lines read the same either way.
    QCOMPARE(View().model()->index(1, 0).data(zell::MessageListModel::AuthorLineRole).toString(), U("bob"));

    QCOMPARE(View().model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(), U("private message"));
    QCOMPARE(View().model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), QString());
    QCOMPARE(TooltipAt(mark.translated(RowRect(1).topLeft()).center()), U("private message"));
    // The same spot in the ordinary row gives the sent time, and so does the middle of the private
    // row, so the tooltip depends on both the row and the position in it.
    QCOMPARE(TooltipAt(mark.translated(RowRect(0).topLeft()).center()), zell::FullSentTime(inRoom));
    QCOMPARE(TooltipAt(RowRect(1).center()), zell::FullSentTime(direct));
  }
};

QTEST_MAIN(RowDetailsTest)
#include "test_row_details.moc"
