// The message list of a conversation tab: rows, author lines, Markdown
// rendering of untrusted text, row heights, selection, links, scrolling.
#include <QFontDatabase>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/presentation.h"
#include "app/tabs.h"
#include "app/ui_queue.h"
#include "support/addresses.h"
#include "support/records.h"
#include "support/themed_window.h"
#include "support/opened_links.h"
#include "support/utf8.h"
#include "text/markdown.h"
#include "theme/palette.h"
#include "theme/theme_apply.h"
#include "timeline/frame_pacer.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"
#include "timeline/message_model.h"

namespace {

using zelltest::U;

using zelltest::MakeMessage;

// A record's picture as the download stores it.
zell::ImageResource Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return {image, image.size()};
}

QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Every fragment of the document with the text it covers.
struct Span {
  QString text;
  QTextCharFormat format;
};
QList<Span> Spans(const QTextDocument& doc) {
  QList<Span> spans;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) spans.append({it.fragment().text(), it.fragment().charFormat()});
  }
  return spans;
}

bool HasImage(const QTextDocument& doc) {
  for (const Span& s : Spans(doc)) {
    if (s.format.isImageFormat()) return true;
  }
  return false;
}

// The list's clock, moved by the test, and the times by it at which the
// list's rows were painted.
class FrameClock final : public QObject {
 public:
  zell::FramePacer::Time now = std::chrono::seconds(1);
  std::vector<zell::FramePacer::Time> paints;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) paints.push_back(now);
    return false;
  }
};

}  // namespace

class MessageListTest : public QObject {
  Q_OBJECT

  std::unique_ptr<zelltest::ThemedWindow> state_;

  std::shared_ptr<zell::MucTab> AddTab(const char* jid) { return state_->AddRoom(jid); }
  static zell::MessageListView& View(const zell::MucTab& tab) {
    return *qobject_cast<zell::MessageListView*>(tab.Scroller.data());
  }
  // Appends directly (no image download) and lets the list settle.
  static void Append(zell::MucTab& tab, zell::Message m) {
    tab.Messages.push_back(std::move(m));
    zell::RefreshMessageList(tab);
    QCoreApplication::processEvents();
  }
  // The height once the list has taken in what changed, which it does
  // once per display frame.
  static int RowHeight(const zell::MucTab& tab, int row) {
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([&] { return !View(tab).FrameDue(); }, 1000)) return -1;
    return View(tab).visualRect(View(tab).model()->index(row, 0)).height();
  }
  static int Spacing(const zell::MucTab& tab) {
    const int s = View(tab).style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &View(tab));
    return s >= 0 ? s : 6;
  }
  // The last row ends inside the viewport and starts inside it too, unless
  // it is taller than the viewport.
  static bool LastRowFullyVisible(const zell::MucTab& tab) {
    zell::MessageListView& view = View(tab);
    const int rows = view.model()->rowCount();
    if (rows == 0) return true;
    const QRect last = view.visualRect(view.model()->index(rows - 1, 0));
    const QRect area = view.viewport()->rect();
    return last.isValid() && last.bottom() <= area.bottom() && (last.top() >= area.top() || last.height() > area.height());
  }
  static std::string LastRowReport(const zell::MucTab& tab) {
    zell::MessageListView& view = View(tab);
    const QRect last = view.visualRect(view.model()->index(view.model()->rowCount() - 1, 0));
    return "last row " + std::to_string(last.top()) + ".." + std::to_string(last.bottom()) + ", viewport height " +
           std::to_string(view.viewport()->height()) + ", scroll " + std::to_string(view.verticalScrollBar()->value()) +
           "/" + std::to_string(view.verticalScrollBar()->maximum());
  }
  // Rows of mixed heights: one to several wrapped lines, some with a picture
  // link whose picture comes later.
  static zell::Message Varied(int i, bool withPicture) {
    std::string text = "row " + std::to_string(i);
    for (int w = 0; w < (i * 7) % 45; ++w) text += " word";
    if (i % 5 == 0) text += "\n\nsecond paragraph\n\nthird";
    zell::Message m = MakeMessage("alice", text);
    if (withPicture) m.ImageLink = "https://pics.example/" + std::to_string(i) + ".png";
    return m;
  }
  // A point of the viewport over the link `href` of `row`, or nothing.
  static std::optional<QPoint> PointOverLink(zell::MucTab& tab, int row, const QString& href) {
    zell::MessageListView& view = View(tab);
    const QTextDocument& doc = view.Delegate().RowDocument(row);
    const QRect rowRect = view.visualRect(view.model()->index(row, 0));
    const QRect text = view.Delegate().TextArea(row);
    for (int y = 1; y < text.height(); y += 3) {
      for (int x = 1; x < text.width(); x += 2) {
        if (doc.documentLayout()->anchorAt(QPointF(x, y)) == href) return rowRect.topLeft() + text.topLeft() + QPoint(x, y);
      }
    }
    return std::nullopt;
  }

 private Q_SLOTS:
  void init() {
    state_ = std::make_unique<zelltest::ThemedWindow>();
    QVERIFY(state_->Exposed());
  }
  void cleanup() { state_.reset(); }

  void authorLine_data() {
    QTest::addColumn<QString>("replyId");
    QTest::addColumn<QString>("line");
    QTest::newRow("not a reply") << U(zell::kNotAReply) << U("alice");
    QTest::newRow("reply to a room occupant") << U("room@muc.example/bob") << U("alice \u21b3 bob");
    QTest::newRow("reply to an address without resource") << U("room@muc.example") << U("alice \u21b3 ");
    QTest::newRow("stanza id read as a domain") << U("msg-42") << U("alice \u21b3 ");
    QTest::newRow("empty") << QString() << U("alice");
    QTest::newRow("not an address") << U("a b@@muc.example/bob") << U("alice");
    QTest::newRow("empty resource after slash") << U("room@muc.example/") << U("alice");
  }
  void authorLine() {
    QFETCH(QString, replyId);
    QFETCH(QString, line);
    auto tab = AddTab("room@muc.example");
    zell::PresentMessage(*state_, tab, MakeMessage("alice", "hi", replyId.toStdString()));
    QCoreApplication::processEvents();
    const QAbstractItemModel* model = View(*tab).model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, 0), zell::MessageListModel::AuthorLineRole).toString(), line);
    // The row paints whatever the line is.
    QVERIFY(!View(*tab).viewport()->grab().isNull());
  }

  // A direction override in a name ends with that name: the author line
  // still reads author, arrow, replied-to name from left to right.
  void overridesStayInsideTheirName_data() {
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("replied");
    QTest::newRow("override in the author") << U("\u202eevil") << U("carol");
    QTest::newRow("embedding in the author") << U("\u202bevil") << U("carol");
    QTest::newRow("right-to-left author") << U("\u05d0\u05d1e") << U("carol");
    QTest::newRow("isolate closer before an override") << U("\u2069\u202eevil") << U("carol");
    QTest::newRow("isolate opener left open") << U("\u2067\u202eevil") << U("carol");
  }
  void overridesStayInsideTheirName() {
    QFETCH(QString, author);
    QFETCH(QString, replied);
    const zell::Message m =
        MakeMessage(author.toStdString(), "text", (U("room@muc.example/") + replied).toStdString());
    const QString line = zell::DrawnAuthorLine(m);
    QTextLayout layout(line, QFont());
    layout.beginLayout();
    QTextLine drawn = layout.createLine();
    layout.endLayout();
    // The middle of the character at `i`, wherever its direction puts it.
    const auto centre = [&](qsizetype i) {
      const int at = static_cast<int>(i);
      return (drawn.cursorToX(at) + drawn.cursorToX(at + 1)) / 2;
    };
    const qsizetype arrow = line.indexOf(u'\u21b3');
    const qsizetype authorLetter = line.indexOf(u'e');
    const qsizetype repliedLetter = line.indexOf(u'c', arrow);
    QVERIFY2(centre(authorLetter) < centre(arrow), qPrintable(line));
    QVERIFY2(centre(arrow) < centre(repliedLetter), qPrintable(line));
    // The line without isolation shows the fault this guards against.
    QCOMPARE(zell::AuthorLine(m), author + U(" \u21b3 ") + replied);
  }

  void rowsFollowAppendsInOrder() {
    auto tab = AddTab("room@muc.example");
    for (int i = 0; i < 5; ++i) zell::PresentMessage(*state_, tab, MakeMessage("a" + std::to_string(i), "text"));
    const QAbstractItemModel* model = View(*tab).model();
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->data(model->index(3, 0), zell::MessageListModel::AuthorLineRole).toString(), U("a3"));
  }

  // The inbound handlers' steps of one burst: the list takes in the rows
  // of a slice of the UI queue together, every one of them in order, and
  // follows the end only while scrollDownOnNewMessage asks it to.
  void queuedArrivalsShowInOrderAndFollowTheEnd() {
    auto tab = AddTab("room@muc.example");
    const QAbstractItemModel* model = View(*tab).model();
    int insertions = 0;
    int nextRow = 0;
    bool contiguous = true;
    connect(model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
      ++insertions;
      contiguous = contiguous && first == nextRow;
      nextRow = last + 1;
    });
    state_->scrollDownOnNewMessage = true;
    constexpr int kBurst = 60;
    for (int i = 0; i < kBurst; ++i) {
      zell::RunOnUiThread([this, tab, i] { zell::PresentQueuedMessage(*state_, tab, Varied(i, false)); });
    }
    QTRY_COMPARE(model->rowCount(), kBurst);
    QVERIFY(contiguous);
    QVERIFY2(insertions < kBurst, std::to_string(insertions).c_str());
    for (int i = 0; i < kBurst; ++i) {
      QCOMPARE(model->data(model->index(i, 0)).toString(), QString::fromStdString(Varied(i, false).Content));
    }
    QVERIFY(QTest::qWaitFor([&] { return !View(*tab).FrameDue(); }, 1000));
    QVERIFY2(LastRowFullyVisible(*tab), LastRowReport(*tab).c_str());

    // Not asked to follow: the rows come, the position stays.
    state_->scrollDownOnNewMessage = false;
    View(*tab).verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    for (int i = kBurst; i < 2 * kBurst; ++i) {
      zell::RunOnUiThread([this, tab, i] { zell::PresentQueuedMessage(*state_, tab, Varied(i, false)); });
    }
    QTRY_COMPARE(model->rowCount(), 2 * kBurst);
    QVERIFY(contiguous);
    QVERIFY(QTest::qWaitFor([&] { return !View(*tab).FrameDue(); }, 1000));
    QCOMPARE(View(*tab).verticalScrollBar()->value(), 0);
  }

  void markdownRendering() {
    auto tab = AddTab("room@muc.example");
    Append(*tab, MakeMessage("alice", "a **bold** word and [a](https://b.example/x) `code`\n\n# Title"));
    const QTextDocument& doc = View(*tab).Delegate().RowDocument(0);
    bool bold = false, link = false, heading = false, code = false;
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const Span& s : Spans(doc)) {
      if (s.text == U("code")) code = s.format.fontFamilies().toStringList().contains(fixed);
      if (s.text == U("bold")) bold = s.format.fontWeight() == QFont::Bold;
      if (s.text == U("a") && s.format.isAnchor()) link = s.format.anchorHref() == U("https://b.example/x");
      if (s.text == U("Title")) heading = s.format.property(QTextFormat::FontPixelSize).toInt() == 18;
    }
    QVERIFY(bold);
    QVERIFY(link);
    QVERIFY(heading);
    QVERIFY(code);
    QVERIFY(!doc.toPlainText().contains(U("**")));
  }

  // Each line of a message stays a line of its row, in quotes and list
  // items too; code blocks keep their lines exactly.
  void lineBreaksStay_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    // Forty lines that Markdown alone would join into one paragraph; the
    // rows as they must read are written out.
    QString log;
    for (int i = 1; i <= 40; ++i) {
      log += U("12:00:%1 step %2 done").arg(i, 2, 10, QLatin1Char('0')).arg(i) + (i < 40 ? U("\n") : QString());
    }
    const QString logShown = U(R"(12:00:01 step 1 done
12:00:02 step 2 done
12:00:03 step 3 done
12:00:04 step 4 done
12:00:05 step 5 done
12:00:06 step 6 done
12:00:07 step 7 done
12:00:08 step 8 done
12:00:09 step 9 done
12:00:10 step 10 done
12:00:11 step 11 done
12:00:12 step 12 done
12:00:13 step 13 done
12:00:14 step 14 done
12:00:15 step 15 done
12:00:16 step 16 done
12:00:17 step 17 done
12:00:18 step 18 done
12:00:19 step 19 done
12:00:20 step 20 done
12:00:21 step 21 done
12:00:22 step 22 done
12:00:23 step 23 done
12:00:24 step 24 done
12:00:25 step 25 done
12:00:26 step 26 done
12:00:27 step 27 done
12:00:28 step 28 done
12:00:29 step 29 done
12:00:30 step 30 done
12:00:31 step 31 done
12:00:32 step 32 done
12:00:33 step 33 done
12:00:34 step 34 done
12:00:35 step 35 done
12:00:36 step 36 done
12:00:37 step 37 done
12:00:38 step 38 done
12:00:39 step 39 done
12:00:40 step 40 done)");
    QTest::newRow("pasted log") << log << logShown;
    QTest::newRow("two lines") << U("first\nsecond") << U("first\nsecond");
    QTest::newRow("carriage returns") << U("first\r\nsecond") << U("first\nsecond");
    QTest::newRow("quote") << U("> asked\n> twice\n\nanswer") << U("asked\ntwice\nanswer");
    QTest::newRow("list item") << U("- one\n  more\n- two") << U("one\nmore\ntwo");
    QTest::newRow("already hard") << U("first  \nsecond\\\nthird") << U("first\nsecond\nthird");
    QTest::newRow("paragraphs") << U("one\n\ntwo") << U("one\ntwo");
    QTest::newRow("fenced code") << U("run:\n```\nmake\nmake test\n```\nok") << U("run:\nmake\nmake test\nok");
    QTest::newRow("fence in a quote") << U("> ```\n> a\n> b\n> ```") << U("a\nb");
    QTest::newRow("indented code") << U("code:\n\n    a = 1\n    b = 2") << U("code:\na = 1\nb = 2");
    QTest::newRow("setext heading") << U("Title\n=====\ntext") << U("Title\ntext");
  }
  void lineBreaksStay() {
    QFETCH(QString, source);
    QFETCH(QString, shown);
    auto tab = AddTab("room@muc.example");
    Append(*tab, MakeMessage("alice", source.toStdString()));
    const QTextDocument& doc = View(*tab).Delegate().RowDocument(0);
    QString text = doc.toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QCOMPARE(text, shown);
  }

  void rawHtmlStaysText() {
    auto tab = AddTab("room@muc.example");
    Append(*tab, MakeMessage("alice", "<b>x</b> <img src=\"file:///etc/hostname\">\n\n<div>block</div>"));
    const QTextDocument& doc = View(*tab).Delegate().RowDocument(0);
    QVERIFY2(doc.toPlainText().contains(U("<b>x</b>")), qPrintable(doc.toPlainText()));
    QVERIFY(doc.toPlainText().contains(U("<div>block</div>")));
    QVERIFY(!HasImage(doc));
    for (const Span& s : Spans(doc)) QVERIFY(s.format.fontWeight() != QFont::Bold);
  }

  void markdownImagesLoadNothing() {
    QTemporaryDir dir;
    const QString file = dir.filePath(U("pic.png"));
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(Png(50, 40));
    }
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
      ++connections;
      delete server.nextPendingConnection();
    });
    const QString web = U("http://127.0.0.1:%1/pic.png").arg(server.serverPort());
    const QStringList targets{QUrl::fromLocalFile(file).toString(), file, web, U("/dev/zero")};

    auto tab = AddTab("room@muc.example");
    for (const QString& target : targets) Append(*tab, MakeMessage("alice", (U("see ![pic](") + target + U(")")).toStdString()));
    View(*tab).viewport()->grab();
    QTest::qWait(100);
    QCOMPARE(connections, 0);
    for (int row = 0; row < targets.size(); ++row) {
      const QTextDocument& doc = View(*tab).Delegate().RowDocument(row);
      QVERIFY2(!HasImage(doc), qPrintable(targets[row]));
      QVERIFY2(doc.toPlainText().contains(targets[row]), qPrintable(doc.toPlainText()));
    }
    // Asked directly, the document's loader still hands out only a blank.
    zell::UntrustedTextDocument doc;
    const QVariant loaded = doc.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file));
    QCOMPARE(loaded.value<QImage>().size(), QSize(1, 1));
    QVERIFY(doc.resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(file)).toString().isEmpty());
  }

  void rowHeightFollowsPicture() {
    auto tab = AddTab("room@muc.example");
    zell::Message withLink = MakeMessage("alice", "look https://pics.example/p.png");
    withLink.ImageLink = "https://pics.example/p.png";
    Append(*tab, withLink);
    const int plain = RowHeight(*tab, 0);

    // The picture arrives: the row grows by its height and the spacing.
    tab->Messages[0].Image = Picture(40, 30);
    zell::RefreshMessageRow(*tab, 0);
    QCOMPARE(RowHeight(*tab, 0), plain + Spacing(*tab) + 30);
    QCOMPARE(View(*tab).Delegate().ShownPictureSize(0), QSize(40, 30));
    QVERIFY(!View(*tab).Delegate().Measure(0));

    // The same text without an image link shows no picture, even with one.
    zell::Message noLink = MakeMessage("alice", withLink.Content);
    noLink.Image = Picture(40, 30);
    Append(*tab, noLink);
    QCOMPARE(RowHeight(*tab, 1), plain);
    QVERIFY(View(*tab).Delegate().ShownPictureSize(1).isEmpty());

    // A picture dropped from memory keeps its row's height until it is
    // back.
    zell::Message dropped = withLink;
    dropped.Image = Picture(40, 30);
    dropped.Image.Picture = QImage();
    Append(*tab, dropped);
    QCOMPARE(RowHeight(*tab, 2), plain + Spacing(*tab) + 30);

    // A picture wider than the list is scaled to its width, aspect kept.
    zell::Message wide = withLink;
    wide.Image = Picture(3000, 300);
    Append(*tab, wide);
    const int width = View(*tab).Delegate().RowWidth() - 2 * zell::MessageDelegate::kPaddingX;
    QCOMPARE(View(*tab).Delegate().ShownPictureSize(3), QSize(width, 300 * width / 3000));
    QCOMPARE(RowHeight(*tab, 3), plain + Spacing(*tab) + 300 * width / 3000);
    QVERIFY(!View(*tab).viewport()->grab().isNull());
  }

  // A picture taller than the list's viewport is scaled down to fit it,
  // aspect kept, and follows the viewport's height.
  void tallPictureFitsTheViewport() {
    auto tab = AddTab("room@muc.example");
    zell::Message tall = MakeMessage("alice", "look https://pics.example/t.png");
    tall.ImageLink = "https://pics.example/t.png";
    tall.Image = Picture(200, 4000);
    Append(*tab, tall);
    const QSize shown = View(*tab).Delegate().ShownPictureSize(0);
    const int viewport = View(*tab).viewport()->height();
    QVERIFY2(shown.height() == viewport,
             qPrintable(QStringLiteral("%1 in %2").arg(shown.height()).arg(viewport)));
    QCOMPARE(shown.width(), 200 * shown.height() / 4000);
    QVERIFY(!View(*tab).viewport()->grab().isNull());
    state_->w->resize(600, 700);
    QTRY_VERIFY(View(*tab).Delegate().ShownPictureSize(0).height() > shown.height());
    QCOMPARE(View(*tab).Delegate().ShownPictureSize(0).height(), View(*tab).viewport()->height());
  }

  // A code block wraps inside the row instead of being cut off, on the
  // variant's Surface0.
  void codeBlocksWrapOnSurface0() {
    auto tab = AddTab("room@muc.example");
    const std::string longLine(400, 'x');
    Append(*tab, MakeMessage("alice", "```\n" + longLine + "\nshort\n```\nafter"));
    const QTextDocument& doc = View(*tab).Delegate().RowDocument(0);
    const QRect text = View(*tab).Delegate().TextArea(0);
    QVERIFY2(doc.idealWidth() <= text.width() + 1, qPrintable(QStringLiteral("%1 > %2").arg(doc.idealWidth()).arg(text.width())));
    const auto& flavour = zell::VariantOfPalette(QGuiApplication::palette()) == zell::ThemeVariant::Dark ? zell::Mocha() : zell::Latte();
    int codeBlocks = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      if (!block.text().contains(U("xxxx"))) continue;
      ++codeBlocks;
      QVERIFY(!block.blockFormat().nonBreakableLines());
      QCOMPARE(block.blockFormat().background().color(), flavour.Surface0);
      QVERIFY(block.layout()->lineCount() > 1);
    }
    QCOMPARE(codeBlocks, 1);
  }

  void rowHeightFollowsWidth() {
    auto tab = AddTab("room@muc.example");
    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "word ";
    Append(*tab, MakeMessage("alice", longText));
    state_->tabs->setCurrentIndex(1);
    const int wide = RowHeight(*tab, 0);
    state_->w->resize(300, 400);
    QTRY_VERIFY(RowHeight(*tab, 0) > wide);
    // Settled heights are exact: measuring again changes nothing.
    QVERIFY(!View(*tab).Delegate().Measure(0));
  }

  // Documents of rows that are no longer recent are emptied and filled
  // again for other rows: each row's text comes out as a document of its
  // own would, in content and in height.
  void reusedRowDocumentsMatchNewOnes() {
    auto tab = AddTab("room@muc.example");
    state_->tabs->setCurrentIndex(1);
    const char* const kTexts[] = {"a **bold** word and [a](https://b.example/x) `code`\n\n# Title",
                                  "plain words", "> quoted\n- item", "one\ntwo\nthree"};
    for (int i = 0; i < 80; ++i) {
      zell::Message m = i % 2 ? Varied(i, false) : MakeMessage("alice", kTexts[static_cast<std::size_t>(i / 2) % std::size(kTexts)]);
      tab->Messages.push_back(std::move(m));
    }
    zell::RefreshMessageList(*tab);
    QCoreApplication::processEvents();
    zell::MessageDelegate& delegate = View(*tab).Delegate();
    const int width = delegate.ContentWidth();
    for (int row = 0; row < 80; ++row) {
      const QTextDocument& shown = delegate.RowDocument(row);
      zell::UntrustedTextDocument own;
      own.setDefaultFont(View(*tab).font());
      zell::SetUntrustedMarkdown(own, QString::fromStdString(tab->Messages[static_cast<std::size_t>(row)].Content),
                                 zell::ThemeHeadingSizes());
      own.setDocumentMargin(0);
      own.setTextWidth(width);
      QCOMPARE(shown.toHtml(), own.toHtml());
      QCOMPARE(shown.size(), own.size());
    }
  }

  void selectedIdIsSharedByTabs() {
    auto first = AddTab("one@muc.example");
    auto second = AddTab("two@muc.example");
    for (int i = 0; i < 3; ++i) {
      Append(*first, MakeMessage("a", "row"));
      Append(*second, MakeMessage("b", "row"));
    }
    state_->tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    zell::MessageListView& view = View(*first);
    const QRect row2 = view.visualRect(view.model()->index(2, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row2.center());
    QCOMPARE(state_->selectedId, 2);
    state_->tabs->setCurrentIndex(2);
    QCoreApplication::processEvents();
    QCOMPARE(state_->selectedId, 2);
    view.clearSelection();
    QCOMPARE(state_->selectedId, 2);
    View(*second).setCurrentIndex(View(*second).model()->index(0, 0));
    QCOMPARE(state_->selectedId, 0);
  }

  void clickOpensOnlyWebLinks() {
    zelltest::OpenedLinks opened;
    for (const char* scheme : {"https", "file", "javascript"}) QDesktopServices::setUrlHandler(U(scheme), &opened, "open");
    auto tab = AddTab("room@muc.example");
    Append(*tab, MakeMessage("alice", "[web](https://example.org/)"));
    Append(*tab, MakeMessage("alice", "[disk](file:///etc/passwd)"));
    Append(*tab, MakeMessage("alice", "[script](javascript:alert(1))"));
    state_->tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QStringList hrefs{U("https://example.org/"), U("file:///etc/passwd"), U("javascript:alert(1)")};
    for (int row = 0; row < hrefs.size(); ++row) {
      const auto at = PointOverLink(*tab, row, hrefs[row]);
      QVERIFY2(at.has_value(), qPrintable(hrefs[row]));
      QTest::mouseClick(View(*tab).viewport(), Qt::LeftButton, {}, *at);
    }
    QCOMPARE(opened.urls, QList<QUrl>{QUrl(hrefs[0])});
    for (const char* scheme : {"https", "file", "javascript"}) QDesktopServices::unsetUrlHandler(U(scheme));
  }

  void scrollingOnNewMessages_data() {
    QTest::addColumn<bool>("scrollDown");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
  }
  void scrollingOnNewMessages() {
    QFETCH(bool, scrollDown);
    state_->scrollDownOnNewMessage = scrollDown;
    auto tab = AddTab("room@muc.example");
    state_->tabs->setCurrentIndex(1);
    for (int i = 0; i < 60; ++i) zell::PresentMessage(*state_, tab, MakeMessage("alice", "line " + std::to_string(i)));
    QScrollBar* bar = View(*tab).verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTest::qWait(50);
    QCOMPARE(bar->value(), scrollDown ? bar->maximum() : 0);
    // Rows near the bottom are exact, so the last row ends at the bottom.
    if (scrollDown) {
      const QRect last = View(*tab).visualRect(View(*tab).model()->index(59, 0));
      QCOMPARE(last.bottom(), View(*tab).viewport()->rect().bottom());
    }
  }

  // With scrolling on, the new row is fully in view after every arrival,
  // wherever the user had scrolled to, in short and long rooms.
  void lastRowFullyVisibleAfterEachArrival_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("scrolledTo");  // per mille of the scroll range
    QTest::newRow("20 rows, scrolled to the top") << 20 << 0;
    QTest::newRow("20 rows, scrolled half way") << 20 << 500;
    QTest::newRow("5000 rows, scrolled to the top") << 5000 << 0;
    QTest::newRow("5000 rows, scrolled half way") << 5000 << 500;
  }
  void lastRowFullyVisibleAfterEachArrival() {
    QFETCH(int, rows);
    QFETCH(int, scrolledTo);
    auto tab = AddTab("room@muc.example");
    for (int i = 0; i < rows; ++i) tab->Messages.push_back(Varied(i, false));
    zell::RefreshMessageList(*tab);
    zell::ScrollMessageListToBottom(*tab);
    QTest::qWait(50);
    QScrollBar* bar = View(*tab).verticalScrollBar();
    for (int arrival = 0; arrival < 4; ++arrival) {
      // The user scrolls away, then a message arrives.
      bar->setSliderPosition(bar->maximum() * scrolledTo / 1000);
      bar->triggerAction(QAbstractSlider::SliderMove);
      QTest::qWait(20);
      zell::PresentMessage(*state_, tab, Varied(rows + arrival, false));
      QTest::qWait(100);
      QVERIFY2(LastRowFullyVisible(*tab), LastRowReport(*tab).c_str());
    }
  }

  // Frames are paced by the list's clock, here one the test moves a
  // millisecond at a time. The list paints at most once a display frame,
  // whatever else painted it (the scroll bar coming, a repaint it did not
  // ask for); a burst that scrolls it by a viewport or more frame after
  // frame is painted with frames a few display frames apart; right after
  // the burst a lone message shows within one display frame; a picture
  // grows its row with a frame of its own; the last row ends in view.
  void framesFollowTheFlowOfRows() {
    using namespace std::chrono_literals;
    using zell::FramePacer;
    auto tab = AddTab("room@muc.example");
    zell::MessageListView& view = View(*tab);
    FrameClock clock;
    view.SetClock([&clock] { return clock.now; });
    QTest::qWait(20);
    view.viewport()->installEventFilter(&clock);
    const FramePacer::Time frame = std::chrono::milliseconds(view.FrameIntervalMs());
    int sent = 0;
    // Moves the clock on by `span`, presenting `rowsEachMs` messages at every
    // millisecond of it, and lets the list's timers run as it goes.
    const auto run = [&](std::chrono::milliseconds span, int rowsEachMs) {
      for (auto t = 0ms; t < span; t += 1ms) {
        for (int i = 0; i < rowsEachMs; ++i) zell::PresentMessage(*state_, tab, Varied(sent++, false));
        clock.now += 1ms;
        QTest::qWait(1);
      }
    };
    const auto settle = [&] {
      for (int ms = 0; ms < 1000 && view.FrameDue(); ++ms) run(1ms, 0);
    };
    const auto firstPaintFrom = [&](FramePacer::Time from) -> std::optional<FramePacer::Time> {
      for (FramePacer::Time paint : clock.paints) {
        if (paint >= from) return paint;
      }
      return std::nullopt;
    };

    // A burst from an empty list: the scroll bar comes with the first frames.
    run(400ms, 2);
    settle();
    QVERIFY2(LastRowFullyVisible(*tab), LastRowReport(*tab).c_str());
    const std::size_t burstPaints = clock.paints.size();
    QVERIFY(burstPaints > FramePacer::kBurstFrames + 2);
    // Once the burst is on, frames are spaced out to the end of it.
    for (std::size_t i = FramePacer::kBurstFrames + 2; i < burstPaints; ++i) {
      QVERIFY2(clock.paints[i] - clock.paints[i - 1] >= FramePacer::LongestWait(frame),
               ("burst frames " + std::to_string(i - 1) + " and " + std::to_string(i) + " are " +
                std::to_string((clock.paints[i] - clock.paints[i - 1]).count()) + " us apart")
                   .c_str());
    }

    // Right after the burst, a lone message.
    run(5ms, 0);
    const FramePacer::Time lone = clock.now;
    run(1ms, 1);
    run(2 * std::chrono::duration_cast<std::chrono::milliseconds>(frame), 0);
    const auto shown = firstPaintFrom(lone);
    QVERIFY(shown.has_value());
    QVERIFY2(*shown - lone <= frame, std::to_string((*shown - lone).count()).c_str());
    QVERIFY2(LastRowFullyVisible(*tab), LastRowReport(*tab).c_str());

    // A repaint the list did not ask for moves its next frame on.
    run(100ms, 0);
    view.viewport()->repaint();
    run(1ms, 1);
    settle();
    QVERIFY2(LastRowFullyVisible(*tab), LastRowReport(*tab).c_str());

    // A picture that comes just after its row was painted grows the row
    // with the next frame.
    run(100ms, 0);
    zell::PresentMessage(*state_, tab, Varied(sent++, true));
    run(1ms, 0);
    tab->Messages.back().Image = Picture(120, 150);
    zell::RefreshMessageRow(*tab, tab->Messages.size() - 1);
    settle();
    QVERIFY2(LastRowFullyVisible(*tab), LastRowReport(*tab).c_str());

    for (std::size_t i = 1; i < clock.paints.size(); ++i) {
      QVERIFY2(clock.paints[i] - clock.paints[i - 1] >= frame,
               ("paints " + std::to_string(i - 1) + " and " + std::to_string(i) + " are " +
                std::to_string((clock.paints[i] - clock.paints[i - 1]).count()) + " us apart")
                   .c_str());
    }
  }

  // A tab that received messages while hidden, whose pictures came later,
  // shows its last row when it is shown, and keeps it in view as the next
  // message and the next picture arrive.
  void lastRowFullyVisibleWhenTabIsShown() {
    auto shown = AddTab("shown@muc.example");
    auto hidden = AddTab("hidden@muc.example");
    // Read for a while, scrolled up, then another tab is shown.
    for (int i = 0; i < 12; ++i) zell::PresentMessage(*state_, hidden, Varied(i, false));
    QTest::qWait(50);
    View(*hidden).verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QTest::qWait(20);
    state_->tabs->setCurrentWidget(shown->Scroller);
    QCoreApplication::processEvents();
    for (int i = 12; i < 60; ++i) zell::PresentMessage(*state_, hidden, Varied(i, i % 3 == 0));
    QTest::qWait(20);
    for (int i = 12; i < 60; i += 3) {
      hidden->Messages[static_cast<std::size_t>(i)].Image =
          Picture(120, 90 + i);
      zell::RefreshMessageRow(*hidden, static_cast<std::size_t>(i));
    }
    QTest::qWait(20);
    state_->tabs->setCurrentWidget(hidden->Scroller);
    QTest::qWait(100);
    QVERIFY2(LastRowFullyVisible(*hidden), LastRowReport(*hidden).c_str());

    zell::PresentMessage(*state_, hidden, Varied(60, true));
    QTest::qWait(100);
    QVERIFY2(LastRowFullyVisible(*hidden), LastRowReport(*hidden).c_str());
    // The last row's picture arrives late and makes it taller.
    hidden->Messages[60].Image = Picture(120, 150);
    zell::RefreshMessageRow(*hidden, 60);
    QTest::qWait(100);
    QVERIFY2(LastRowFullyVisible(*hidden), LastRowReport(*hidden).c_str());
  }
};

QTEST_MAIN(MessageListTest)
#include "test_message_list.moc"
