// Which room needs the user: tab labels bold for rooms with messages that
// arrived while another tab was shown, in the accent colour for a mention,
// cleared when the tab is shown; the full address as tooltip of tabs with
// the same label. Drawn with the program's theme and style sheet.
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMainWindow>
#include <QTest>

#include "app/app_state.h"
#include "app/presentation.h"
#include "app/tab_marks.h"
#include "app/tabs.h"
#include "app/ui_queue.h"
#include "support/addresses.h"
#include "support/pixels.h"
#include "support/records.h"
#include "support/themed_window.h"
#include "support/utf8.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

namespace {

using zelltest::PixelsNear;

using zelltest::U;

using zelltest::MakeMessage;

// How near a pixel must come to a colour to count as drawn in it.
constexpr int kInk = 16;

}  // namespace

class TabMarksTest : public QObject {
  Q_OBJECT
  std::unique_ptr<zelltest::ThemedWindow> state_;
  zell::ConversationTabs* tabs_ = nullptr;

  std::shared_ptr<zell::MucTab> Tab(const char* key) { return state_->chatTabs.Find(key); }
  int Index(const char* key) { return tabs_->indexOf(Tab(key)->Scroller); }
  zell::TabMarks Marks(const char* key) { return tabs_->Bar().Marks(Index(key)); }
  QImage Bar() { return tabs_->tabBar()->grab().toImage(); }

 private Q_SLOTS:
  void init() {
    state_ = std::make_unique<zelltest::ThemedWindow>(zelltest::WindowLayout{{600, 300}, U("τίποτα")});
    tabs_ = &state_->Tabs();
    for (const char* room : {"lounge@conference.a.example", "dev@conference.a.example", "lounge@conference.b.example"}) {
      state_->AddRoom(room, {.show = false});
    }
    QVERIFY(state_->Exposed());
    tabs_->setCurrentIndex(Index("lounge@conference.a.example"));
  }
  void cleanup() { state_.reset(); }

  void marksFollowArrivalsAndClearWhenShown_data() {
    QTest::addColumn<bool>("queued");
    QTest::newRow("presented at once") << false;
    QTest::newRow("queued like the inbound handlers' steps") << true;
  }
  void marksFollowArrivalsAndClearWhenShown() {
    QFETCH(bool, queued);
    // The queued ones mark their tabs as they run, and all of one slice run
    // before anything is looked at.
    auto present = [&](const char* key, zell::Message m, bool mention = false) {
      if (!queued) return zell::PresentMessage(*state_, Tab(key), std::move(m), mention);
      zell::RunOnUiThread([this, tab = Tab(key), m = std::move(m), mention]() mutable {
        zell::PresentQueuedMessage(*state_, tab, std::move(m), mention);
      });
    };
    auto settled = [&](const char* key, int rows) {
      return QTest::qWaitFor([&] { return Tab(key)->Scroller->model()->rowCount() == rows; }, 2000);
    };
    present("dev@conference.a.example", MakeMessage("bob", "build is green"));
    present("lounge@conference.b.example", MakeMessage("bob", "me: lunch?"), true);
    present("lounge@conference.a.example", MakeMessage("bob", "seen here"), true);
    QVERIFY(settled("lounge@conference.a.example", 1));
    QVERIFY(Marks("dev@conference.a.example").unread);
    QVERIFY(!Marks("dev@conference.a.example").mention);
    QVERIFY(Marks("lounge@conference.b.example").unread);
    QVERIFY(Marks("lounge@conference.b.example").mention);
    // The shown tab is being read: no mark.
    QVERIFY(!Marks("lounge@conference.a.example").unread && !Marks("lounge@conference.a.example").mention);
    // A later message without a mention keeps the mention mark.
    present("lounge@conference.b.example", MakeMessage("bob", "anyone?"));
    QVERIFY(settled("lounge@conference.b.example", 2));
    QVERIFY(Marks("lounge@conference.b.example").mention);

    tabs_->setCurrentIndex(Index("dev@conference.a.example"));
    QVERIFY(!Marks("dev@conference.a.example").unread);
    QVERIFY(Marks("lounge@conference.b.example").mention);
    tabs_->setCurrentIndex(Index("lounge@conference.b.example"));
    QVERIFY(!Marks("lounge@conference.b.example").unread && !Marks("lounge@conference.b.example").mention);
    // The labels are the rooms' names throughout.
    QCOMPARE(tabs_->tabText(Index("dev@conference.a.example")), U("dev"));
  }

  void marksAreDrawn() {
    const QRect dev = tabs_->tabBar()->tabRect(Index("dev@conference.a.example"));
    const QRect other = tabs_->tabBar()->tabRect(Index("lounge@conference.b.example"));
    const QColor text = tabs_->palette().color(QPalette::WindowText);
    const QColor accent = tabs_->palette().color(QPalette::Link);
    const int plainInk = PixelsNear(Bar(), dev, text, kInk);
    QCOMPARE(PixelsNear(Bar(), other, accent, kInk), 0);

    zell::PresentMessage(*state_, Tab("dev@conference.a.example"), MakeMessage("bob", "build is green"));
    zell::PresentMessage(*state_, Tab("lounge@conference.b.example"), MakeMessage("bob", "me: lunch?"), true);
    // Bold: the same label with more ink; the mention in the accent colour.
    QVERIFY2(PixelsNear(Bar(), dev, text, kInk) > plainInk * 5 / 4,
             qPrintable(QStringLiteral("%1 -> %2").arg(plainInk).arg(PixelsNear(Bar(), dev, text, kInk))));
    QVERIFY(PixelsNear(Bar(), other, accent, kInk) > 10);
    QCOMPARE(tabs_->tabBar()->tabRect(Index("dev@conference.a.example")), dev);  // nothing moved

    // The accent follows a theme switch.
    state_->Theme().SetVariant(zell::ThemeVariant::Dark);
    QCoreApplication::processEvents();
    QVERIFY(tabs_->palette().color(QPalette::Link) != accent);
    QVERIFY(PixelsNear(Bar(), other, tabs_->palette().color(QPalette::Link), kInk) > 10);

    QDir().mkpath(QStringLiteral(ZELL_BINARY_DIR "/artifacts"));
    Bar().save(QStringLiteral(ZELL_BINARY_DIR "/artifacts/tab-marks.png"));
    // Shown, its label is plain again (the shown tab's underline keeps the
    // accent, so only the label is looked at).
    tabs_->setCurrentIndex(Index("lounge@conference.b.example"));
    QCOMPARE(PixelsNear(Bar(), other.adjusted(0, 0, 0, -4), tabs_->palette().color(QPalette::Link), kInk), 0);
  }

  void countsArrivalsWhileHidden() {
    const char* dev = "dev@conference.a.example";
    for (const char* text : {"one", "two", "three"}) zell::PresentMessage(*state_, Tab(dev), MakeMessage("bob", text));
    zell::PresentMessage(*state_, Tab("lounge@conference.a.example"), MakeMessage("bob", "read as it comes"));
    QCOMPARE(Marks(dev).arrivals, 3);
    QCOMPARE(Marks("lounge@conference.a.example").arrivals, 0);
    QCOMPARE(tabs_->tabText(Index(dev)), U("dev"));
    // The count is drawn: more ink than the same bold label without it.
    const QRect rect = tabs_->tabBar()->tabRect(Index(dev));
    const QColor text = tabs_->palette().color(QPalette::WindowText);
    const int counted = PixelsNear(Bar(), rect, text, kInk);
    tabs_->Bar().SetMarks(Index(dev), {.unread = true, .mention = false, .arrivals = 0});
    QVERIFY2(PixelsNear(Bar(), rect, text, kInk) < counted,
             qPrintable(QStringLiteral("%1 -> %2").arg(counted).arg(PixelsNear(Bar(), rect, text, kInk))));
    tabs_->Bar().SetMarks(Index(dev), {.unread = true, .mention = false, .arrivals = 3});

    // Shown, the count starts again.
    tabs_->setCurrentIndex(Index(dev));
    QCOMPARE(Marks(dev).arrivals, 0);
    tabs_->setCurrentIndex(Index("lounge@conference.a.example"));
    zell::PresentMessage(*state_, Tab(dev), MakeMessage("bob", "four"));
    QCOMPARE(Marks(dev).arrivals, 1);
    QCOMPARE(tabs_->tabText(Index(dev)), U("dev"));
    QCOMPARE(tabs_->tabBar()->tabRect(Index(dev)), rect);  // nothing moved
  }

  void twinLabelsShowTheirAddress() {
    QCOMPARE(tabs_->tabToolTip(Index("lounge@conference.a.example")), U("lounge@conference.a.example"));
    QCOMPARE(tabs_->tabToolTip(Index("lounge@conference.b.example")), U("lounge@conference.b.example"));
    QCOMPARE(tabs_->tabToolTip(Index("dev@conference.a.example")), QString());
    // A third room of the same name, joined later, gets one as well.
    state_->AddRoom("dev@conference.b.example", {.show = false});
    QCOMPARE(tabs_->tabToolTip(Index("dev@conference.a.example")), U("dev@conference.a.example"));
    QCOMPARE(tabs_->tabToolTip(Index("dev@conference.b.example")), U("dev@conference.b.example"));
  }
};

QTEST_MAIN(TabMarksTest)
#include "test_tab_marks.moc"
