// When the connection task tries again after a session ends, and the words
// of the status line while it waits.
#include <QTest>
#include <chrono>

#include "app/connection_task.h"
#include "support/utf8.h"

namespace {

using std::chrono::milliseconds;
using zelltest::U;

}  // namespace

class ReconnectPacingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void reconnect_delay_grows_only_after_short_sessions() {
    const zell::ReconnectPacing pacing;  // the program's: 10 s, 1 s up to 60 s
    struct Row {
      int lastedMs, previousMs, expectedMs;
    };
    const Row rows[] = {
        {10000, 0, 0},      {60000, 8000, 0},    // a session that lasted: at once
        {200, 0, 1000},     {9999, 1000, 2000},  // short ones: 1 s, then doubling
        {0, 32000, 60000},  {0, 60000, 60000},   // up to 60 s
    };
    for (const Row& r : rows) {
      QCOMPARE(zell::NextReconnectDelay(pacing, milliseconds(r.lastedMs), milliseconds(r.previousMs)).count(),
               milliseconds(r.expectedMs).count());
    }
  }

  void notice_texts() {
    using Phase = zell::ConnectionNotice::Phase;
    struct Row {
      zell::ConnectionNotice notice;
      const char* text;
    };
    const Row rows[] = {
        {{Phase::Waiting, milliseconds(1000), milliseconds(300), 1},
         "the server ended the session 0.3 s after login; connecting again in 1 s"},
        {{Phase::Waiting, milliseconds(60000), milliseconds(2450), 7},
         "the server ended the session 2.5 s after login (7 times in a row); connecting again in 60 s"},
        {{Phase::Connecting, {}, {}, 0}, "connecting again"},
        {{Phase::Quiet, {}, {}, 0}, ""},
    };
    for (const Row& row : rows) QCOMPARE(QString::fromStdString(zell::ConnectionNoticeText(row.notice)), U(row.text));
  }
};

QTEST_GUILESS_MAIN(ReconnectPacingTest)
#include "test_reconnect_pacing.moc"
