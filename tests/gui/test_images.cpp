// Inline pictures: the download of a message's image link from a local HTTP
// server, its limits (size, stall, rate, deadline, redirects, share per
// host), the pictures held within a budget, and decoding within bounds.
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

#include "app/app_state.h"
#include "app/presentation.h"
#include "conversation/records.h"
#include "pictures/image_download.h"
#include "support/output_capture.h"
#include "support/records.h"
#include "support/utf8.h"
#include "timeline/image_fetcher.h"
#include "timeline/message_delegate.h"
#include "timeline/message_list.h"

namespace {

using zelltest::U;

QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// RGB32 takes four bytes a pixel, so the 20x10 picture used below unpacks to 800 bytes. A single
// colour also encodes to a small file, well under the test cap.
QImage Filled(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkMagenta);
  return image;
}

// A 1x1 GIF, byte by byte (Qt writes no GIF).
QByteArray Gif() {
  static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  // The length is passed because the table holds zero bytes, at which a plain C string would end.
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The CRC-32 that PNG chunks carry, computed bit by bit. `0u - (crc & 1u)` is all ones when the
// low bit is set and zero otherwise, so the polynomial is mixed in just for set bits.
quint32 Crc32(const QByteArray& data) {
  quint32 crc = 0xffffffffu;
  for (char c : data) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and would
    // disturb the upper 24 bits.
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 100000 is 0x000186a0 and becomes 00 01
// 86 a0.
QByteArray BigEndian(quint32 v) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  return out;
}

// A PNG header that claims `width` x `height` pixels: a tiny file that
// would unpack into a huge picture.
QByteArray Chunk(const QByteArray& typeAndData) {
  // The length field leaves out the four type letters, while the checksum covers them. "IEND"
  // alone therefore gets length 0 and a CRC over its four letters.
  return BigEndian(static_cast<quint32>(typeAndData.size() - 4)) + typeAndData + BigEndian(Crc32(typeAndData));
}
QByteArray PngClaiming(quint32 width, quint32 height) {
  // The explicit 5 keeps the zero bytes of the literal. With valid lengths and checksums the
  // header reads as well formed, so the claimed size is what a decoder has to judge.
  const QByteArray ihdr = QByteArray("IHDR") + BigEndian(width) + BigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
  // Zeros compress to almost nothing; qCompress puts a length before the
  // zlib stream.
  const QByteArray idat = QByteArray("IDAT") + qCompress(QByteArray(64 * 1024, '\0'), 9).mid(4);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk(ihdr) + Chunk(idat) + Chunk("IEND");
}

// An HTTP/1.1 server on loopback with fixed routes; counts requests per path.
class Server : public QObject {
  Q_OBJECT
 public:
  // Selects how Serve answers a request. For Redirect the route's `body` holds the Location target
  // instead of content.
  enum class Kind { Body, BodyWithoutLength, Redirect, Stall, Trickle, Steady };
  struct Route {
    int status = 200;
    QByteArray body;
    Kind kind = Kind::Body;
  };

  // The sockets work through the event loop of the thread that made the Server, so requests are
  // answered just while the test waits in that loop. No port is given to listen, so the system
  // picks a free one and Url has to ask for it.
  explicit Server(std::map<QByteArray, Route> routes) : routes_(std::move(routes)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Moves the socket from the listening server to this object. It is not deleted on
        // disconnect, so its address stays a unique key in pending_ for the Server's life.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(*socket); });
      }
    });
    if (!server_.listen(QHostAddress::LocalHost)) qFatal("cannot listen");
  }
  QString Url(const char* path) const { return U("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(U(path)); }
  // Paths without a route count too, so 0 means the server was never asked for this one.
  int Requests(const char* path) const {
    auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
  }
  int AllRequests() const {
    int n = 0;
    for (const auto& [path, count] : requests_) n += count;
    return n;
  }

 private:
  // A request head may arrive in pieces. They collect in pending_ until the blank line that ends
  // the head, and nothing is counted or answered before that.
  void Serve(QTcpSocket& socket) {
    QByteArray& pending = pending_[&socket];
    pending += socket.readAll();
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) return;
    // The second word of the request line: "GET /good.png HTTP/1.1" gives "/good.png". A query
    // string would stay part of the path.
    const QByteArray path = pending.split(' ').value(1);
    // Leaves what follows this head in place, so another request on the same connection starts
    // clean.
    pending.remove(0, end + 4);
    ++requests_[path];
    auto it = routes_.find(path);
    const Route route = it == routes_.end() ? Route{404, "no such route"} : it->second;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
    switch (route.kind) {
      case Kind::Body:
        // The length tells the client where the body ends, so the connection can stay open.
        socket.write(head + "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n\r\n" + route.body);
        break;
      case Kind::BodyWithoutLength:
        // With no length announced, closing the connection marks the end of the body.
        // disconnectFromHost first sends what is still waiting to be written.
        socket.write(head + "Connection: close\r\n\r\n" + route.body);
        socket.disconnectFromHost();
        break;
      case Kind::Redirect:
        socket.write(head + "Location: " + route.body + "\r\nContent-Length: 0\r\n\r\n");
        break;
      case Kind::Stall:
        // Headers and a first part, then silence with the connection open.
        socket.write(head + "Content-Length: 100000\r\n\r\n" + route.body);
        break;
      case Kind::Trickle:
        // A first part, then one byte every 100 ms: never silent for long.
        socket.write(head + "Content-Length: 100000\r\n\r\n" + route.body);
        // 10 bytes a second: far under the 1000 that TestLimits demands, yet with gaps much
        // shorter than its stall timeout of 1000 ms.
        Repeat(socket, 100, QByteArray(1, 'x'));
        break;
      case Kind::Steady:
        // A first part, then 1000 bytes every 40 ms without end.
        socket.write(head + "Connection: close\r\n\r\n" + route.body);
        // 25,000 bytes a second passes the minimum rate. Within a deadline of 600 ms that makes
        // about 15,000 bytes, and within 1500 ms about 37,500, both under the cap of 65,536, so
        // the deadline is the bound that ends it.
        Repeat(socket, 40, QByteArray(1000, 'x'));
        break;
    }
  }
  // Keeps sending `part` until the client hangs up. open_ rises here and falls on disconnect, and
  // most_ keeps its peak, from which a test reads how many such downloads the fetcher ran side by
  // side.
  void Repeat(QTcpSocket& socket, int everyMs, QByteArray part) {
    ++open_;
    most_ = std::max(most_, open_);
    // Owned by the socket, so the timer cannot outlive the reference its lambda holds.
    auto* timer = new QTimer(&socket);
    connect(timer, &QTimer::timeout, &socket, [&socket, part] { socket.write(part); });
    connect(&socket, &QTcpSocket::disconnected, this, [this] { --open_; });
    timer->start(everyMs);
  }

 public:
  // The most endless answers that were running at once.
  int MostEndlessAtOnce() const { return most_; }

 private:
  int open_ = 0;
  int most_ = 0;

  QTcpServer server_;
  std::map<QByteArray, Route> routes_;
  std::map<QByteArray, int> requests_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

// "/big.png" is a whole picture plus this many bytes, so it is over the cap whatever the size of
// the encoded picture.
constexpr qint64 kTestCap = 64 * 1024;

// Short times so that every bound shows within a second or two.
zell::ImageFetchLimits TestLimits() {
  // Fields not set here, such as pictureBudgetBytes and maxBufferedBytes, keep their defaults;
  // tests that need them set them on a copy.
  zell::ImageFetchLimits limits;
  limits.maxBytes = kTestCap;
  limits.stallTimeoutMs = 1000;
  limits.deadlineMs = 5000;
  limits.minBytesPerSecond = 1000;
  limits.rateWindowMs = 300;
  return limits;
}

}  // namespace

// Each test shows messages through Show, waits with DownloadsEnd, then compares the message's
// Image (`Own` is the picture's full size, `Picture` the decoded pixels) with what the list's
// delegate shows and what the server counted.
class ImagesTest : public QObject {
  Q_OBJECT

  const QByteArray png_ = Encoded(Filled(20, 10), "PNG");
  const QByteArray jpeg_ = Encoded(Filled(16, 12), "JPEG");
  std::unique_ptr<Server> server_;
  std::unique_ptr<zell::AppState> state_;
  std::shared_ptr<zell::MucTab> tab_;
  std::unique_ptr<QListView> view_;

  zell::ImageFetcher& Fetcher() { return *zell::ImageFetcherOf(*tab_); }
  // Sets ImageLink directly and hands the message to PresentMessage, which leads to the download.
  // Messages land in tab_->Messages in the order of these calls, and the tests index them that
  // way.
  void Show(const std::string& link) {
    zell::Message m = zelltest::MakeMessage("alice", "look " + link);
    m.ImageLink = link;
    zell::PresentMessage(*state_, tab_, std::move(m));
  }
  // The short wait lets a download begin; without it, a Running() of 0 straight after Show could
  // pass for the end. The 10 s allowance exceeds the longest deadline used here, and running out
  // of it returns false.
  bool DownloadsEnd() {
    QTest::qWait(20);
    return QTest::qWaitFor([&] { return Fetcher().Running() == 0; }, 10000);
  }

 private Q_SLOTS:
  // Runs before every test function and every data row, so request counts start at 0 and the exact
  // comparisons hold.
  void init() {
    using K = Server::Kind;
    // The PNG signature (8 bytes) plus the length and type of the first chunk (4 + 4). The width
    // would come next, so slow answers begin like a picture but reveal no size.
    const QByteArray pngHead = png_.left(16);
    // The r routes form a chain, r0 to r1 to r2 to r3 to good.png: starting at r1 takes three
    // redirects, starting at r0 takes four.
    server_ = std::make_unique<Server>(std::map<QByteArray, Server::Route>{
        {"/good.png", {200, png_}},
        {"/photo.jpeg", {200, jpeg_}},
        {"/anim.gif", {200, Gif()}},
        {"/missing.png", {404, "<html>not found</html>"}},
        {"/text.png", {200, "this is no picture"}},
        {"/big.png", {200, png_ + QByteArray(kTestCap, 'x')}},
        {"/big-unannounced.png", {200, png_ + QByteArray(kTestCap * 3, 'x'), K::BodyWithoutLength}},
        {"/bomb.png", {200, PngClaiming(100000, 100000)}},
        {"/moved.png", {302, "/good.png", K::Redirect}},
        {"/loop.png", {302, "/loop.png", K::Redirect}},
        {"/r1.png", {301, "/r2.png", K::Redirect}},
        {"/r2.png", {307, "/r3.png", K::Redirect}},
        {"/r3.png", {308, "/good.png", K::Redirect}},
        {"/r0.png", {303, "/r1.png", K::Redirect}},
        {"/to-file.png", {302, "file:///etc/hostname", K::Redirect}},
        {"/to-ftp.png", {302, "ftp://127.0.0.1/x.png", K::Redirect}},
        {"/stall.png", {200, pngHead, K::Stall}},
        {"/trickle.png", {200, pngHead, K::Trickle}},
        {"/endless.png", {200, pngHead, K::Steady}},
        {"/endless2.png", {200, pngHead, K::Steady}},
        {"/endless3.png", {200, pngHead, K::Steady}},
    });
    state_ = std::make_unique<zell::AppState>();
    tab_ = std::make_shared<zell::MucTab>();
    // The list is built on state_->pictures and the tab, so both must exist first. The fetcher is
    // reached through the tab and gets its limits after this.
    view_.reset(zell::CreateMessageList(state_->pictures, *tab_));
    tab_->Scroller = view_.get();
    view_->resize(500, 400);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    Fetcher().SetLimits(TestLimits());
  }
  void cleanup() {
    // Taken down in the reverse of the order in init: the view goes before the tab and the
    // pictures it was built on.
    view_.reset();
    tab_.reset();
    state_.reset();
    server_.reset();
  }

  void download_data() {
    QTest::addColumn<QString>("path");
    // Requests over all paths together, so each redirect followed adds one.
    QTest::addColumn<int>("requests");
    QTest::addColumn<QSize>("picture");  // the picture stored and shown
    QTest::addColumn<int>("deadlineMs");
    QTest::newRow("png") << U("/good.png") << 1 << QSize(20, 10) << 5000;
    QTest::newRow("jpeg") << U("/photo.jpeg") << 1 << QSize(16, 12) << 5000;
    QTest::newRow("gif") << U("/anim.gif") << 1 << QSize(1, 1) << 5000;
    QTest::newRow("redirect followed") << U("/moved.png") << 2 << QSize(20, 10) << 5000;
    // r1, r2, r3 and good.png make the four requests.
    QTest::newRow("three redirects followed") << U("/r1.png") << 4 << QSize(20, 10) << 5000;
    // Also four requests, but r0, r1, r2 and r3: the redirect from r3 is not followed, so good.png
    // is never asked for.
    QTest::newRow("a fourth redirect refused") << U("/r0.png") << 4 << QSize() << 5000;
    // The first request and three redirects followed.
    QTest::newRow("redirect loop stops") << U("/loop.png") << 4 << QSize() << 5000;
    QTest::newRow("redirect to a file refused") << U("/to-file.png") << 1 << QSize() << 5000;
    QTest::newRow("redirect to ftp refused") << U("/to-ftp.png") << 1 << QSize() << 5000;
    // Whatever its status, an answer that is no picture is dropped.
    QTest::newRow("not found") << U("/missing.png") << 1 << QSize() << 5000;
    QTest::newRow("not a picture") << U("/text.png") << 1 << QSize() << 5000;
    // 100000 x 100000 pixels would take 40 GB at four bytes each, while the file itself is small
    // enough to pass the cap.
    QTest::newRow("decompression bomb") << U("/bomb.png") << 1 << QSize() << 5000;
    QTest::newRow("announced over the cap") << U("/big.png") << 1 << QSize() << 5000;
    QTest::newRow("over the cap unannounced") << U("/big-unannounced.png") << 1 << QSize() << 5000;
    QTest::newRow("stalled") << U("/stall.png") << 1 << QSize() << 5000;
    QTest::newRow("trickle under the minimum rate") << U("/trickle.png") << 1 << QSize() << 5000;
    QTest::newRow("endless past the deadline") << U("/endless.png") << 1 << QSize() << 600;
    // Zero requests shows the link is turned down before any connection, since the server would
    // have counted even a path it does not know.
    QTest::newRow("suffix in capitals") << U("/good.PNG") << 0 << QSize() << 5000;
    QTest::newRow("suffix then query") << U("/good.png?x=1") << 0 << QSize() << 5000;
  }
  void download() {
    QFETCH(QString, path);
    QFETCH(int, requests);
    QFETCH(QSize, picture);
    QFETCH(int, deadlineMs);
    zell::ImageFetchLimits limits = TestLimits();
    limits.deadlineMs = deadlineMs;
    Fetcher().SetLimits(limits);
    QByteArray written;
    // Checked after the block, so that a failure is reported once the capture has ended and not
    // into it.
    bool ended = false;
    {
      zelltest::OutputCapture output;
      Show(server_->Url(path.toUtf8().constData()).toStdString());
      ended = DownloadsEnd();
      // Forces a paint while output is still captured, so anything painting writes would be
      // noticed too.
      view_->viewport()->grab();
      written = QByteArray::fromStdString(output.TakeStdout());
    }
    QVERIFY(ended);
    QCOMPARE(server_->AllRequests(), requests);
    const zell::Message& m = tab_->Messages.at(0);
    QCOMPARE(m.Image.Own, picture);
    // A null picture reports 0x0, whereas the expected value for "none" is the invalid QSize(),
    // hence the mapping.
    QCOMPARE(m.Image.Picture.isNull() ? QSize() : m.Image.Picture.size(), picture);
    auto& list = *qobject_cast<zell::MessageListView*>(view_.get());
    QCOMPARE(list.Delegate().ShownPictureSize(0), picture);
    // Failures are silent: nothing written, no dialog.
    QCOMPARE(written, QByteArray());
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!(w->isVisible() && qobject_cast<QMessageBox*>(w)));
  }

  // Endless answers from one host take its share of the downloads in
  // flight and no more: a picture from another host comes at once.
  void endlessAnswersKeepToTheirHostsShare() {
    zell::ImageFetchLimits limits = TestLimits();
    limits.deadlineMs = 1500;
    Fetcher().SetLimits(limits);
    Show(server_->Url("/endless.png").toStdString());
    Show(server_->Url("/endless2.png").toStdString());
    Show(server_->Url("/endless3.png").toStdString());
    QString other = server_->Url("/good.png");
    // Same server under another host name, so the fetcher counts it against a different share.
    other.replace(U("127.0.0.1"), U("localhost"));
    Show(other.toStdString());
    // The wait is no longer than the deadline of the endless answers, and the check after it
    // confirms that at least two downloads still run beside the finished picture.
    QTRY_VERIFY_WITH_TIMEOUT(!tab_->Messages.at(3).Image.Empty(), 1500);
    QVERIFY(Fetcher().Running() >= 2);
    QVERIFY(DownloadsEnd());
    // The third endless download had to wait for a place. All three were served in the end, which
    // with the picture makes the four requests below.
    QCOMPARE(server_->MostEndlessAtOnce(), 2);
    QCOMPARE(server_->AllRequests(), 4);
  }

  // The bodies of the downloads in flight together stay under their own
  // bound: a picture that fits the cap of one download but not that bound
  // is dropped.
  void bodiesInFlightStayUnderTheirBound() {
    // Random pixels hardly compress: 200 x 200 x 3 bytes is 120,000 raw, so the PNG stays well
    // above the 32 KiB bound. The fixed seed gives the same picture on every run.
    QImage noise(200, 200, QImage::Format_RGB32);
    QRandomGenerator noiseSource(42);
    for (int y = 0; y < noise.height(); ++y) {
      for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, noiseSource.generate());
    }
    const QByteArray picture = Encoded(noise, "PNG");
    QVERIFY(picture.size() > 32 * 1024);
    server_ = std::make_unique<Server>(std::map<QByteArray, Server::Route>{{"/noise.png", {200, picture}}});
    zell::ImageFetchLimits limits = TestLimits();
    // One byte more than needed, so the cap for a single download lets the picture through and
    // maxBufferedBytes alone can drop it.
    limits.maxBytes = picture.size() + 1;
    limits.maxBufferedBytes = 32 * 1024;
    Fetcher().SetLimits(limits);
    Show(server_->Url("/noise.png").toStdString());
    QVERIFY(DownloadsEnd());
    QVERIFY(tab_->Messages.at(0).Image.Empty());

    // Now both bounds have room for the same file, which shows that the buffer bound caused the
    // drop above.
    limits.maxBufferedBytes = picture.size() + 1;
    Fetcher().SetLimits(limits);
    Show(server_->Url("/noise.png").toStdString());
    QVERIFY(DownloadsEnd());
    QCOMPARE(tab_->Messages.at(1).Image.Own, QSize(200, 200));
  }

  // A picture wider than the list is decoded at the width it is shown.
  void decodedAtTheShownWidth() {
    server_ = std::make_unique<Server>(std::map<QByteArray, Server::Route>{{"/wide.png", {200, Encoded(Filled(2000, 100), "PNG")}}});
    Show(server_->Url("/wide.png").toStdString());
    QVERIFY(DownloadsEnd());
    auto& list = *qobject_cast<zell::MessageListView*>(view_.get());
    const zell::ImageResource& image = tab_->Messages.at(0).Image;
    // `Own` keeps the size of the original, while `Picture` holds just the scaled-down pixels.
    QCOMPARE(image.Own, QSize(2000, 100));
    QCOMPARE(image.Picture.width(), list.Delegate().ContentWidth());
    QCOMPARE(list.Delegate().ShownPictureSize(0), image.Picture.size());
  }

  // Over the budget, pictures not on screen are dropped (their rows keep
  // their height) and fetched again when their row shows.
  void budgetDropsPicturesOffScreen() {
    zell::ImageFetchLimits limits = TestLimits();
    const qint64 one = Filled(20, 10).sizeInBytes();
    // Room for two pictures of 800 bytes, 1600 in all, against five that arrive.
    limits.pictureBudgetBytes = 2 * one;
    Fetcher().SetLimits(limits);
    view_->hide();  // nothing painted: nothing counts as on screen
    for (int i = 0; i < 5; ++i) Show(server_->Url("/good.png").toStdString());
    QVERIFY(DownloadsEnd());
    QCOMPARE(state_->pictures.PictureBytes(), 2 * one);
    int held = 0;
    for (const zell::Message& m : tab_->Messages) {
      QCOMPARE(m.Image.Own, QSize(20, 10));  // known, held or not
      held += m.Image.Picture.isNull() ? 0 : 1;
    }
    QCOMPARE(held, 2);
    // One request per message: pictures dropped while the list is hidden are not fetched again
    // yet.
    QCOMPARE(server_->Requests("/good.png"), 5);

    // Shown again, the dropped ones come back.
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    // Painting the rows is what asks for the dropped pictures. The second grab paints them once
    // they are back, and the count after it shows that this asks for nothing more.
    view_->viewport()->grab();
    QVERIFY(DownloadsEnd());
    view_->viewport()->grab();
    // The five first requests and one for each of the three dropped pictures.
    QCOMPARE(server_->Requests("/good.png"), 8);
    // All five are held, 4000 bytes against a budget of 1600, because pictures on screen are not
    // dropped.
    for (const zell::Message& m : tab_->Messages) QVERIFY(!m.Image.Picture.isNull());
  }

  void linksThatAreNeverFetched() {
    QTemporaryDir dir;
    QFile file(dir.filePath(U("local.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A real picture with a fitting suffix, so that the file link can be refused for its scheme
    // alone.
    file.write(png_);
    file.close();
    Show("");
    Show(QUrl::fromLocalFile(file.fileName()).toString().toStdString());
    Show(U("ftp://127.0.0.1/x.png").toStdString());
    QVERIFY(DownloadsEnd());
    QCOMPARE(server_->AllRequests(), 0);
    for (const zell::Message& m : tab_->Messages) QVERIFY(m.Image.Empty());
  }

  void unreachableServerLeavesNoPicture() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // Read before close(), after which serverPort() returns 0. Listening first finds a port that
    // nothing else was using.
    const quint16 port = closed.serverPort();
    closed.close();
    Show(U("http://127.0.0.1:%1/x.png").arg(port).toStdString());
    QVERIFY(DownloadsEnd());
    QVERIFY(tab_->Messages.at(0).Image.Empty());
  }

  // Two messages with one link make two requests, and each message gets its own picture.
  void sameLinkFetchedPerRecord() {
    const std::string link = server_->Url("/good.png").toStdString();
    Show(link);
    Show(link);
    QVERIFY(DownloadsEnd());
    QCOMPARE(server_->Requests("/good.png"), 2);
    QCOMPARE(tab_->Messages.at(0).Image.Own, QSize(20, 10));
    QCOMPARE(tab_->Messages.at(1).Image.Own, QSize(20, 10));
  }

  // The picture arrives before its row is on screen, and the list must still show it at its size
  // once it appears.
  void pictureArrivingWhileHidden() {
    view_->hide();
    Show(server_->Url("/good.png").toStdString());
    QVERIFY(DownloadsEnd());
    QCOMPARE(tab_->Messages.at(0).Image.Own, QSize(20, 10));
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    auto& list = *qobject_cast<zell::MessageListView*>(view_.get());
    QCOMPARE(list.Delegate().ShownPictureSize(0), QSize(20, 10));
  }

  void decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("png") << png_ << QSize(20, 10);
    QTest::newRow("jpeg") << jpeg_ << QSize(16, 12);
    QTest::newRow("gif") << Gif() << QSize(1, 1);
    // A valid file that Qt itself wrote, so it is refused for its format and not for damage.
    QTest::newRow("bmp refused") << Encoded(Filled(4, 4), "BMP") << QSize();
    QTest::newRow("svg refused") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>") << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
    QTest::newRow("side over the limit") << PngClaiming(zell::kMaxPictureSide + 1, 1) << QSize();
    // 256,000,000 pixels, about 1 GB at four bytes each.
    QTest::newRow("pixels over the limit") << PngClaiming(16000, 16000) << QSize();
    // The signature and header chunk take 33 bytes, so the size can be read but the pixel data is
    // cut off.
    QTest::newRow("truncated after the header") << png_.left(40) << QSize();
  }
  void decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const QImage picture = zell::DecodePicture(bytes);
    QCOMPARE(picture.isNull(), !size.isValid());
    // PictureSize is compared for accepted pictures alone, as a refused file may still have a
    // readable size in its header.
    if (size.isValid()) {
      QCOMPARE(picture.size(), size);
      QCOMPARE(zell::PictureSize(bytes), std::optional<QSize>(size));
    }
  }
};

// Supplies the application object that widgets need and runs the slots. The moc output is included
// below because Server and ImagesTest declare Q_OBJECT in a source file.
QTEST_MAIN(ImagesTest)
#include "test_images.moc"
