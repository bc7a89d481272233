// Whose line is whose: an author's nick is drawn in a Catppuccin accent its
// nick hashes to, the same in every run and readable on both variants; the
// user's accent is the user's alone (a look-alike nick takes another); the
// user's rows have a faint background of that accent and a row mentioning
// the user a band behind its author line.
#include <QTest>
#include <QTextDocument>

#include "../unit/client/support/records.h"
#include "support/pixels.h"
#include "support/room_list_test.h"
#include "support/utf8.h"
#include "theme/nick_colours.h"
#include "theme/palette.h"
#include "theme/theme_apply.h"
#include "timeline/author_marks.h"
#include "timeline/message_delegate.h"

namespace {

using zelltest::MakeMessage;
using zelltest::PixelsNear;
using zelltest::U;

// The author line's area of a row at `rowRect`, as wide as the row.
QRect AuthorLine(const QRect& rowRect, const QFont& font) {
  return {rowRect.left() + zell::MessageDelegate::kPaddingX, rowRect.top() + zell::MessageDelegate::kPaddingY,
          rowRect.width() / 2, QFontMetrics(font).height()};
}

QColor Over(const QColor& base, QColor tint, int alpha) {
  const auto mix = [&](int b, int t) { return (t * alpha + b * (255 - alpha) + 127) / 255; };
  return QColor(mix(base.red(), tint.red()), mix(base.green(), tint.green()), mix(base.blue(), tint.blue()));
}

}  // namespace

class AuthorColoursTest : public zelltest::RoomListTest {
  Q_OBJECT

 private Q_SLOTS:

  void accentsAreReadableOnBothFlavours() {
    QVERIFY(zell::NameAccentCount() >= 8);
    for (int i = 0; i < zell::NameAccentCount(); ++i) {
      QVERIFY(zell::ContrastRatio(zell::AccentColour(i, zell::ThemeVariant::Light), zell::Latte().Base) >= zell::kMinNameContrast);
      QVERIFY(zell::ContrastRatio(zell::AccentColour(i, zell::ThemeVariant::Dark), zell::Mocha().Base) >= zell::kMinNameContrast);
    }
  }

  void nicksKeepTheirAccentFromRunToRun_data() {
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("accent");
    QTest::newRow("ascii") << U("alice") << U("mauve");
    QTest::newRow("another") << U("bob") << U("flamingo");
    QTest::newRow("capitals count") << U("Bob") << U("peach");
    QTest::newRow("non-latin") << U("Дана") << U("flamingo");
    QTest::newRow("empty") << QString() << U("red");
  }
  void nicksKeepTheirAccentFromRunToRun() {
    QFETCH(QString, nick);
    QFETCH(QString, accent);
    QCOMPARE(QString::fromUtf8(zell::AccentName(zell::HashedAccent(nick))), accent);
  }

  void aLookAlikeNeverTakesTheUsersAccent() {
    zell::NickColours colours;
    const QString own = U("Dana");
    const QString lookAlike = U("D\u0430na");  // a Cyrillic a
    QCOMPARE(zell::HashedAccent(own), zell::HashedAccent(own));
    QVERIFY(colours.Other(lookAlike, own) != colours.Own(own));
    // Whatever they hash to: with the look-alike as the user's nick too.
    QVERIFY(colours.Other(own, lookAlike) != colours.Own(lookAlike));
    for (int i = 0; i < 200; ++i) {
      const QString someone = U("guest") + QString::number(i);
      QVERIFY(colours.Other(someone, own) != colours.Own(own));
    }
  }

  void authorsAreDrawnInTheirAccentOnBothVariants() {
    // The tab's nick is "me": a row from "me" is the user's own.
    Show({MakeMessage("me", "mine"), MakeMessage("m\xd0\xb5", "not mine")});  // a Cyrillic e
    zell::NickColours colours;
    const int own = colours.Own(U("me"));
    const int other = colours.Other(U("m\u0435"), U("me"));
    QVERIFY(own != other);
    for (const auto variant : {zell::ThemeVariant::Light, zell::ThemeVariant::Dark}) {
      state_->Theme().SetVariant(variant);
      QCoreApplication::processEvents();
      const QImage shot = View().viewport()->grab().toImage();
      const QFont bold = View().Delegate().RowDocument(0).defaultFont();
      const QColor ownColour = zell::AccentColour(own, variant);
      const QColor otherColour = zell::AccentColour(other, variant);
      const QRect mine = AuthorLine(RowRect(0), bold), theirs = AuthorLine(RowRect(1), bold);
      QVERIFY(PixelsNear(shot, mine, ownColour, 12) > 5);
      QCOMPARE(PixelsNear(shot, mine, otherColour, 6), 0);
      QVERIFY(PixelsNear(shot, theirs, otherColour, 12) > 5);
      QCOMPARE(PixelsNear(shot, theirs, ownColour, 6), 0);
      // The text under it keeps the text colour.
      const QRect text = View().Delegate().TextArea(1).translated(RowRect(1).topLeft());
      QVERIFY(PixelsNear(shot, text, View().palette().color(QPalette::Text), 12) > 5);
    }
  }

  void ownRowsAndMentionsAreMarked() {
    zell::Message mention = MakeMessage("bob", "me: look");
    mention.Mentioned = true;
    Show({MakeMessage("You", "local"), MakeMessage("bob", "plain"), mention});
    const QImage shot = View().viewport()->grab().toImage();
    const QColor base = zelltest::ColourAt(shot, RowRect(1).bottomRight() - QPoint(2, 2));
    const zell::ThemeVariant variant = zell::VariantOfPalette(View().palette());
    const QColor ownTint = Over(base, zell::AccentColour(zell::NickColours().Own(U("me")), variant), zell::kOwnRowAlpha);
    QVERIFY(ownTint != base);
    const QPoint corner(2, 2);
    const auto at = [&](QPoint p, const QColor& c) { return PixelsNear(shot, QRect(p, QSize(1, 1)), c, 2) == 1; };
    QVERIFY(at(RowRect(0).bottomRight() - corner, ownTint));
    QVERIFY(at(RowRect(0).topRight() + QPoint(-2, 2), ownTint));
    QVERIFY(!at(RowRect(1).topRight() + QPoint(-2, 2), ownTint));
    QVERIFY(!at(RowRect(2).topRight() + QPoint(-2, 2), base));
    // The band stays beside the author line: the mentioning row's text
    // area's background is the plain one.
    QVERIFY(at(RowRect(2).bottomRight() - corner, base));
  }
};

QTEST_MAIN(AuthorColoursTest)
#include "test_author_colours.moc"
