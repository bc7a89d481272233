// Chat text as chat clients draw it: a quote ends at the first line that
// does not start with '>', its lines keep their breaks and carry a bar in
// the accent at their left; code spans are in the fixed font whichever way
// a row's document was built. A reply shows, above its text, a dimmed line
// naming the message it answers, which a click selects.
#include <QFontInfo>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

#include "app/handlers.h"
#include "app/presentation.h"
#include "app/tabs.h"
#include "conversation/room_edits.h"
#include "support/addresses.h"
#include "support/pixels.h"
#include "support/room_list_test.h"
#include "support/themed_window.h"
#include "support/utf8.h"
#include "text/markdown.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"
#include "timeline/message_model.h"

namespace {

using zelltest::U;

// The font the fragment holding `text` is drawn in.
QFont FontOf(const QTextDocument& doc, const QString& text) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().text().contains(text)) return it.fragment().charFormat().font();
    }
  }
  return {};
}

// Each block as its quote level, a colon and its text (a hard line break
// starts a block of its own).
QStringList QuoteBlocks(const QTextDocument& doc) {
  QStringList blocks;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    blocks << QString::number(block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel)) + u':' + block.text();
  }
  return blocks;
}

zell::Message Row(std::string author, std::string content) {
  zell::Message m;
  m.Author = std::move(author);
  m.Content = std::move(content);
  m.ReplyID = zell::kNotAReply;
  return m;
}

}  // namespace

class QuotesAndRepliesTest : public zelltest::RoomListTest {
  Q_OBJECT

 private Q_SLOTS:

  void quotesEndAtTheFirstUnquotedLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("blocks");
    QTest::newRow("answer after a quote") << U("> quoted\nmy answer") << QStringList{U("1:quoted"), U("0:my answer")};
    QTest::newRow("reply with its fallback")
        << U("bob | TODO ago\n> hello\n> world\nmy answer")
        << QStringList{U("0:bob | TODO ago"), U("1:hello"), U("1:world"), U("0:my answer")};
    QTest::newRow("answer of two lines") << U("> q\na\nb") << QStringList{U("1:q"), U("0:a"), U("0:b")};
    QTest::newRow("nested quotes end a level at a time")
        << U("> > inner\n> outer\nout") << QStringList{U("2:inner"), U("1:outer"), U("0:out")};
    QTest::newRow("blank line already ends it") << U("> q\n\na") << QStringList{U("1:q"), U("0:a")};
    QTest::newRow("quote after a paragraph") << U("a\n> q") << QStringList{U("0:a"), U("1:q")};
    QTest::newRow("fence in a quote") << U("> ```\n> code\nafter") << QStringList{U("1:code"), U("0:after")};
    QTest::newRow("quote marks in a code block stay code")
        << U("```\n> a\nb\n```") << QStringList{U("0:> a\nb")};
  }
  void quotesEndAtTheFirstUnquotedLine() {
    QFETCH(QString, text);
    QFETCH(QStringList, blocks);
    zell::UntrustedTextDocument doc;
    zell::SetUntrustedMarkdown(doc, text, {});
    QStringList shown = QuoteBlocks(doc);
    // A code block's lines may come as blocks of their own.
    if (blocks.size() == 1 && shown.size() > 1) shown = {U("0:") + doc.toPlainText()};
    QCOMPARE(shown, blocks);
  }

  // The bar in the accent beside the quoted line, none beside the answer.
  void quotedLinesCarryABar() {
    Show({Row("bob", "> quoted\nmy answer")});
    const QImage shot = View().viewport()->grab().toImage();
    const QColor accent = View().palette().color(QPalette::Link);
    const QTextDocument& doc = View().Delegate().RowDocument(0);
    const QPoint origin = RowRect(0).topLeft() + View().Delegate().TextArea(0).topLeft();
    auto barBeside = [&](const QTextBlock& block) {
      const QRectF lines = block.layout()->boundingRect().translated(block.layout()->position());
      return QRect(origin.x(), origin.y() + static_cast<int>(lines.top()), zell::kQuoteIndent,
                   static_cast<int>(lines.height()));
    };
    QVERIFY(zelltest::PixelsNear(shot, barBeside(doc.begin()), accent, 8) > 0);
    QCOMPARE(zelltest::PixelsNear(shot, barBeside(doc.begin().next()), accent, 8), 0);
    // The quoted text starts right after its bar.
    QCOMPARE(doc.begin().blockFormat().leftMargin(), qreal(zell::kQuoteIndent));
  }

  // The same code span built directly (a simple text) and through the
  // reader (a link beside it), arriving in the shown tab and in a hidden one.
  void codeSpansTakeTheFixedFontOnBothRoads() {
    // A font of the list's own, as a style sheet may give it.
    QFont serif(U("DejaVu Serif"));
    serif.setPointSize(13);
    View().setFont(serif);
    Show({Row("bob", "hello")});
    zell::PresentMessage(*state_, tab_, Row("bob", "P `iiii` Q"));
    zell::PresentMessage(*state_, tab_, Row("bob", "P `iiii` Q [a](https://a.example)"));
    auto hidden = state_->AddRoom("other@muc.example", {.show = false});
    zell::PresentMessage(*state_, hidden, Row("bob", "P `iiii` Q"));
    QTest::qWait(50);
    for (int row : {1, 2}) {
      QVERIFY2(QFontInfo(FontOf(View().Delegate().RowDocument(row), U("iiii"))).fixedPitch(), qPrintable(QString::number(row)));
    }
    state_->tabs->setCurrentWidget(hidden->Scroller);
    QTest::qWait(50);
    auto& other = *qobject_cast<zell::MessageListView*>(hidden->Scroller.data());
    QVERIFY(QFontInfo(FontOf(other.Delegate().RowDocument(0), U("iiii"))).fixedPitch());
  }

  // Found by the reply's id: the room's stanza id first, the sender's id
  // otherwise; a reply to an id no earlier row has shows no line.
  void aReplyShowsWhatItAnswersAndSelectsItOnClick() {
    zell::Message answered = Row("bob", "**hello** there\nsecond `line`");  // read as its row reads
    answered.Raw.Type = "groupchat";
    answered.ID = "m1";
    answered.Raw.AnswerId = "s1";
    answered.Raw.AnswerKind = zell::AnswerIdKind::RoomStanzaId;
    sdk::XMPPChatMessage received;
    received.Type = "groupchat";
    received.From = zelltest::J("room@muc.example/carol");
    received.Body = sdk::MakeShared<std::string>("my answer");
    received.Reply = sdk::MakeShared<sdk::Reply>(sdk::Reply{{}, "s1", "room@muc.example/bob"});
    zell::Message reply = zell::BuildMessage(received, "room@muc.example/bob", zell::LiveNow());
    zell::Message bySenderId = Row("dave", "my answer");
    bySenderId.More.Change().AnsweredID = std::make_shared<const std::string>("m1");
    zell::Message unknown = Row("erin", "my answer");
    unknown.More.Change().AnsweredID = std::make_shared<const std::string>("nobody");
    zell::Message local = Row("You", "my answer");  // a local row: no id at all
    Show({answered, reply, bySenderId, unknown, local});

    auto description = [&](int row) {
      return View().model()->index(row, 0).data(Qt::AccessibleDescriptionRole).toString();
    };
    QCOMPARE(description(1), U("in reply to bob: hello there second line"));
    QCOMPARE(description(2), description(1));
    QCOMPARE(description(3), QString());
    QCOMPARE(description(4), QString());
    // The author line stays as it was; the line above the text takes one
    // line more.
    QCOMPARE(View().model()->index(1, 0).data(zell::MessageListModel::AuthorLineRole).toString(), U("carol \u21b3 bob"));
    QCOMPARE(RowRect(1).height(), RowRect(3).height() + QFontMetrics(View().font()).lineSpacing());

    const QRect text = View().Delegate().TextArea(1).translated(RowRect(1).topLeft());
    // The line, dimmed, above the text.
    const QImage shot = View().viewport()->grab().toImage();
    const QRect line(text.left(), text.top() - QFontMetrics(View().font()).lineSpacing(), text.width(),
                     QFontMetrics(View().font()).lineSpacing());
    QVERIFY(zelltest::PixelsNear(shot, line, View().palette().color(QPalette::PlaceholderText), 24) > 0);
    // A click on the text selects the reply; one on the line, the answered row.
    QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, text.center());
    QCOMPARE(state_->selectedId, 1);
    QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(state_->selectedId, 0);
    QVERIFY(View().selectionModel()->isSelected(View().model()->index(0, 0)));
  }
};

QTEST_MAIN(QuotesAndRepliesTest)
#include "test_quotes_and_replies.moc"
