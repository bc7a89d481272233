// Selecting and copying text in the message list: a drag selects part of a
// row's text, Ctrl+C copies exactly that, a press elsewhere clears it, and
// the row's context menu copies its text or the link under the pointer.
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "app/app_state.h"
#include "app/tabs.h"
#include "support/addresses.h"
#include "support/themed_window.h"
#include "support/opened_links.h"
#include "support/records.h"
#include "support/utf8.h"
#include "text/long_rows.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"
#include "timeline/row_text_picker.h"

namespace {

using zelltest::U;

}  // namespace

class TextCopyTest : public QObject {
  Q_OBJECT

  std::unique_ptr<zelltest::ThemedWindow> state_;
  // Set by init and dropped by cleanup. View, Viewport, Doc and the helpers built on them go
  // through it, so they work only between the two.
  std::shared_ptr<zell::MucTab> tab_;
  zelltest::OpenedLinks opened_;

  zell::MessageListView& View() const { return *qobject_cast<zell::MessageListView*>(tab_->Scroller.data()); }
  QWidget* Viewport() const { return View().viewport(); }
  // Positions in this document count rendered characters, without markup: in "plain **bold words**
  // tail" the b of "bold" is at 6, not 8.
  const QTextDocument& Doc(int row) const { return View().Delegate().RowDocument(row); }

  void Append(const std::string& content) {
    tab_->Messages.push_back(zelltest::MakeMessage("alice", content));
    zell::RefreshMessageList(*tab_);
    QCoreApplication::processEvents();
  }

  // The point of the viewport on the cursor position `pos` of `row`'s text,
  // halfway down its line.
  QPoint PointAt(int row, int pos) const {
    // A QTextLayout counts from the start of its own block, while `pos` counts from the start of
    // the document, hence the subtraction: in a block that starts at 9, position 11 is 2.
    const QTextBlock block = Doc(row).findBlock(pos);
    const QTextLayout* layout = block.layout();
    const QTextLine line = layout->lineForTextPosition(pos - block.position());
    // The sum goes outwards: the line within its block, the block within the document, the text
    // area within the row, the row within the viewport. Half the line's height keeps the point
    // clear of the neighbouring lines when it is rounded.
    const QPointF inText = layout->position() + QPointF(line.cursorToX(pos - block.position()), line.y() + line.height() / 2);
    const QRect rowRect = View().visualRect(View().model()->index(row, 0));
    return rowRect.topLeft() + View().Delegate().TextArea(row).topLeft() + inText.toPoint();
  }
  // Where `needle` starts and ends in `row`'s text, searching from `from`.
  std::pair<int, int> Find(int row, const QString& needle, int from = 0) const {
    // Text that is not found gives a null cursor and so {-1, -1}. The end is the position after
    // the last character, as a drag needs it.
    const QTextCursor found = Doc(row).find(needle, from);
    return {found.selectionStart(), found.selectionEnd()};
  }

  // A drag with the left button held, as the pointer moves.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
    for (const QPoint at : {(from + to) / 2, to}) {
      // A move has no button that changed, so the first button argument is none, and the second
      // says that the left one is still held. Without it this would be plain hovering. The stop
      // halfway makes the selection grow in two steps.
      QMouseEvent move(QEvent::MouseMove, at, Viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
      QCoreApplication::sendEvent(Viewport(), &move);
    }
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, to);
  }
  // The clipboard is filled first, so a Ctrl+C that copies nothing returns "before" and not the
  // result of an earlier copy.
  QString CopiedWithCtrlC() {
    QGuiApplication::clipboard()->setText(U("before"));
    QTest::keyClick(&View(), Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
  }

  // Opens the context menu at `at` as the desktop does, notes its items and
  // triggers the one labelled `choose` (none when empty).
  QStringList ContextMenu(QPoint at, const QString& choose) {
    QStringList items;
    // The timer is set before the event is sent, because it has to fire while the menu is open and
    // the send has not returned yet. That is also why the lambda may capture the locals by
    // reference and why `items` is filled by the time it is returned.
    QTimer::singleShot(0, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // With no menu open the list stays empty, and the caller's comparison fails instead of this
      // crashing.
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        items.append(action->text());
        if (action->text() == choose) action->trigger();
      }
      // Closes the menu even when nothing was chosen, so that the waiting send can return.
      menu->close();
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, Viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(Viewport(), &request);
    return items;
  }

 private Q_SLOTS:
  void init() {
    state_ = std::make_unique<zelltest::ThemedWindow>();
    QVERIFY(state_->Exposed());
    tab_ = state_->AddRoom("room@muc.example");
    QDesktopServices::setUrlHandler(U("https"), &opened_, "open");
    opened_.urls.clear();
  }
  void cleanup() {
    QDesktopServices::unsetUrlHandler(U("https"));
    tab_.reset();
    state_.reset();
  }

  void dragThenCtrlCCopiesTheSelection_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("first");  // the selection starts where this starts
    QTest::addColumn<QString>("last");  // and ends where this ends, after `first`
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("copied");
    QTest::newRow("ASCII") << U("hello brave new world") << U("brave") << U("new") << false << U("brave new");
    QTest::newRow("right to left drag") << U("hello brave new world") << U("brave") << U("new") << true << U("brave new");
    QTest::newRow("non-ASCII") << U("grüße aus Zürich 日本語 ζ") << U("aus") << U("日本") << false << U("aus Zürich 日本");
    QTest::newRow("into a bold span") << U("plain **bold words** tail") << U("ain") << U("bold wo") << false
                                      << U("ain bold wo");
    // Qt keeps line and paragraph breaks as U+2028 and U+2029; the copied text must have a plain
    // newline for both. The blank line between paragraphs in the source is not copied:
    // "para\nnext" has one newline.
    QTest::newRow("across a line break") << U("first line\nsecond line") << U("line") << U("sec") << false
                                         << U("line\nsec");
    QTest::newRow("across paragraphs") << U("one para\n\nnext para") << U("para") << U("next") << false
                                       << U("para\nnext");
    QTest::newRow("over a link") << U("see [the site](https://example.org/) now") << U("the") << U("sit") << false
                                 << U("the sit");
  }
  void dragThenCtrlCCopiesTheSelection() {
    QFETCH(QString, content);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, backwards);
    QFETCH(QString, copied);
    // Puts the tested row at index 1, so that a mistake in the row's offset or number shows.
    Append("another row above");
    Append(content.toStdString());
    const int start = Find(1, first).first;
    // The search for `last` begins at `start`, so an earlier match is passed over. In "hello brave
    // new world" the selection runs from 6 to 15; dragged backwards, the press is at 15 and the
    // release at 6, with the same text copied.
    const int end = Find(1, last, start).second;
    QVERIFY(start >= 0 && end > start);
    const QPoint from = PointAt(1, backwards ? end : start);
    const QPoint to = PointAt(1, backwards ? start : end);
    Drag(from, to);
    QCOMPARE(View().TextPicker().SelectedText(), copied);
    QCOMPARE(CopiedWithCtrlC(), copied);
    // The press still selected the row, and releasing on a link after a
    // drag does not open it.
    QCOMPARE(state_->selectedId, 1);
    QVERIFY(opened_.urls.isEmpty());
    // The selection is painted over its text: the first selected
    // character's box looks different once the selection is gone, though
    // the row stays selected.
    const QImage painted = Viewport()->grab().toImage();
    // Clears only the text selection. The row's own highlight is in both pictures and cancels out.
    View().TextPicker().Clear();
    const QImage cleared = Viewport()->grab().toImage();
    const int line = QFontMetrics(View().font()).height();
    // Spans the first selected character from its left edge to the next one's, and a third of a
    // line above and below the middle: with a line of 18 that is 13 pixel rows, which stay within
    // the line.
    const QRect box(PointAt(1, start) - QPoint(0, line / 3), PointAt(1, start + 1) + QPoint(0, line / 3));
    // A grab is in device pixels, while the box is in logical ones. At a ratio of 2, point (10, 5)
    // is read at (20, 10).
    const qreal dpr = painted.devicePixelRatio();
    int differing = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      for (int x = box.left(); x <= box.right(); ++x) {
        const QPoint at = (QPointF(x, y) * dpr).toPoint();
        differing += painted.pixel(at) != cleared.pixel(at) ? 1 : 0;
      }
    }
    // More than half the box must differ, so a change at the edges of the glyph alone is not
    // enough; the background has to change.
    QVERIFY2(differing > box.width() * box.height() / 2, qPrintable(QString::number(differing)));
  }

  void aClickStillOpensALinkAndSelectsNothing() {
    Append("see [the site](https://example.org/) now");
    // The pointer tells text from links.
    QTest::mouseMove(Viewport(), PointAt(0, 1));
    QCOMPARE(Viewport()->cursor().shape(), Qt::IBeamCursor);
    const auto [start, end] = Find(0, U("site"));
    // "site" covers 8 to 12 of the rendered "see the site now", so the pointer rests at 10, well
    // inside the link.
    QTest::mouseMove(Viewport(), PointAt(0, (start + end) / 2));
    QCOMPARE(Viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, PointAt(0, (start + end) / 2));
    QCOMPARE(opened_.urls, QList<QUrl>{QUrl(U("https://example.org/"))});
    QVERIFY(View().TextPicker().Selection().Empty());
    QCOMPARE(state_->selectedId, 0);
  }

  void doubleClickSelectsAWord() {
    Append("hello brave new world");
    // Two characters in, so the press falls inside the word and not on its border.
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, PointAt(0, Find(0, U("brave")).first + 2));
    QCOMPARE(CopiedWithCtrlC(), U("brave"));
  }

  void dragStaysInItsRow() {
    Append("the first row");
    Append("the second row");
    Drag(PointAt(0, Find(0, U("first")).first), PointAt(1, Find(1, U("second")).second));
    // The rest of the row where the drag began; the row selection stays.
    QCOMPARE(CopiedWithCtrlC(), U("first row"));
    QCOMPARE(state_->selectedId, 0);
  }

  void aPressElsewhereClears_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("another row's text") << U("row");
    QTest::newRow("the author line") << U("author");
    QTest::newRow("below the rows") << U("below");
  }
  void aPressElsewhereClears() {
    QFETCH(QString, where);
    Append("the first row");
    Append("the second row");
    Drag(PointAt(0, 0), PointAt(0, Find(0, U("first")).second));
    QCOMPARE(View().TextPicker().SelectedText(), U("the first"));
    const QRect row0 = View().visualRect(View().model()->index(0, 0));
    const QRect row1 = View().visualRect(View().model()->index(1, 0));
    // The author line belongs to the row that holds the selection, so a press in the same row but
    // outside its text must clear too. The last point lies 20 pixels under the final row, on no
    // row at all.
    const QPoint at = where == U("row")      ? PointAt(1, 2)
                      : where == U("author") ? QPoint(row0.left() + 20, row0.top() + zell::MessageDelegate::kPaddingY + 2)
                                             : QPoint(row1.left() + 20, row1.bottom() + 20);
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, at);
    QVERIFY(View().TextPicker().Selection().Empty());
    // Only the old selection is ruled out; what Ctrl+C copies without one is left open here.
    QVERIFY(CopiedWithCtrlC() != U("the first"));
  }

  void contextMenu_data() {
    QTest::addColumn<QString>("over");  // a word of the row the menu opens on
    QTest::addColumn<QString>("choose");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("copied");
    const QStringList withLink{U("copy text"), U("copy link")};
    // "copy text" takes the whole row without its markup, whichever word the menu opens on. "copy
    // link" is offered only over a link and gives the address, not the label.
    QTest::newRow("text") << U("there") << U("copy text") << QStringList{U("copy text")} << U("hi there site\nend");
    QTest::newRow("link: its text") << U("site") << U("copy text") << withLink << U("hi there site\nend");
    QTest::newRow("link: its address") << U("site") << U("copy link") << withLink << U("https://example.org/a?b=1");
  }
  void contextMenu() {
    QFETCH(QString, over);
    QFETCH(QString, choose);
    QFETCH(QStringList, items);
    QFETCH(QString, copied);
    Append("**hi** there [site](https://example.org/a?b=1)\nend");
    const auto [start, end] = Find(0, over);
    // An item that copies nothing would leave "before" and fail the comparison below.
    QGuiApplication::clipboard()->setText(U("before"));
    QCOMPARE(ContextMenu(PointAt(0, (start + end) / 2), choose), items);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QVERIFY(opened_.urls.isEmpty());
  }

  // A message far longer than a window shows its first lines and the
  // expander; what is copied is never less than the user asked for.
  void aLongMessageShowsItsBeginningUntilExpanded() {
    QStringList lines;
    for (int i = 0; i < 2000; ++i) lines.append(U("line %1 of a long message").arg(i));
    const QString whole = lines.join(u'\n');
    Append(whole.toStdString());
    QVERIFY(Doc(0).blockCount() <= zell::kShownLines);
    QVERIFY(Doc(0).toPlainText().startsWith(U("line 0 of")));
    QVERIFY(!Doc(0).toPlainText().contains(U("line 1999")));
    // The row's height is exact once the list has laid it out.
    QTest::qWait(100);
    View().scrollToBottom();
    QCoreApplication::processEvents();
    const QRect expander = View().Delegate().ExpanderArea(0);
    QVERIFY(!expander.isEmpty());
    const QPoint onExpander = View().visualRect(View().model()->index(0, 0)).topLeft() + expander.center();
    QTest::mouseMove(Viewport(), onExpander);
    QCOMPARE(Viewport()->cursor().shape(), Qt::PointingHandCursor);

    // "copy text" copies the whole message, also while only its beginning
    // shows; a selection copies what it covers.
    QGuiApplication::clipboard()->setText(U("before"));
    ContextMenu(PointAt(0, Find(0, U("line 3 of")).first), U("copy text"));
    QCOMPARE(QGuiApplication::clipboard()->text(), whole);
    Drag(PointAt(0, Find(0, U("line 2 of")).first), PointAt(0, Find(0, U("line 3")).second));
    QCOMPARE(CopiedWithCtrlC(), U("line 2 of a long message\nline 3"));

    const int cutHeight = View().visualRect(View().model()->index(0, 0)).height();
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, onExpander);
    QCoreApplication::processEvents();
    QCOMPARE(Doc(0).toPlainText(), whole);
    QVERIFY(View().Delegate().ExpanderArea(0).isEmpty());
    QTRY_VERIFY(View().visualRect(View().model()->index(0, 0)).height() > 10 * cutHeight);
    QVERIFY(opened_.urls.isEmpty());
  }

  // A word longer than any row wraps anywhere; ordinary text at words.
  void aWordTooLongToBreakWrapsAnywhere_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("wrap");
    QTest::newRow("words") << U("a few words **in bold**") << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTest::newRow("a word as long as allowed")
        << U("see ") + QString(zell::kLongestWord, u'a') << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTest::newRow("a longer word") << U("see ") + QString(zell::kLongestWord + 1, u'a') << int(QTextOption::WrapAnywhere);
    QTest::newRow("a long link") << U("[x](https://e.org/) https://e.org/") + QString(zell::kLongestWord, u'a')
                                 << int(QTextOption::WrapAnywhere);
  }
  void aWordTooLongToBreakWrapsAnywhere() {
    QFETCH(QString, content);
    QFETCH(int, wrap);
    Append(content.toStdString());
    QCOMPARE(int(Doc(0).defaultTextOption().wrapMode()), wrap);
  }

  void shownLength_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("shown");
    const int most = static_cast<int>(zell::kShownBytes);
    QTest::newRow("short: whole") << U("hello") << 5;
    QTest::newRow("at the limit: whole") << QString(most, u'a') << most;
    QTest::newRow("one long word: at the limit") << QString(most + 1, u'a') << most;
    QTest::newRow("words: after the last space") << QString(most - 10, u'a') + U(" bb") + QString(20, u'c')
                                                 << most - 10 + 1;
    QTest::newRow("a space too early: at the limit") << U("a ") + QString(most, u'b') << most;
    // 'é' is two bytes: the limit falls inside the last whole one.
    QTest::newRow("never inside a character") << QString(most, u'é') << most;
    QTest::newRow("lines: before the last line break shown")
        << QString(U("x\n")).repeated(zell::kShownLines + 5) << 2 * zell::kShownLines - 1;
  }
  void shownLength() {
    QFETCH(QString, text);
    QFETCH(int, shown);
    QCOMPARE(static_cast<int>(zell::ShownLength(text.toStdString())), shown);
  }
};

QTEST_MAIN(TextCopyTest)
#include "test_text_copy.moc"
