// Reading and decoding zell.json.
#include <QTest>

#include "app/config.h"
#include "support/temp_workdir.h"

using sdk::LoginInfo;

// Lets LoginInfo be a test table column, as addColumn and QFETCH need a registered metatype. It
// has to stay outside any namespace.
Q_DECLARE_METATYPE(LoginInfo)

namespace {

// Compares field by field, so a field added to LoginInfo must be added here too, or the decoding
// rows will not notice a wrong value in it.
bool SameLogin(const LoginInfo& a, const LoginInfo& b) {
  return a.Host == b.Host && a.User == b.User && a.Password == b.Password && a.DisplayName == b.DisplayName &&
         a.TLSoff == b.TLSoff && a.StartTLS == b.StartTLS && a.MucsToJoin == b.MucsToJoin;
}

// Settings built field by field: LoginInfo has default member initializers,
// so aggregate initialization with missing fields would warn.
template <class Fill>
LoginInfo Login(Fill fill) {
  LoginInfo l;
  fill(l);
  return l;
}

// Nested(2) gives {"Mucs":[[]]}: the brackets balance, so depth is the only thing unusual about
// the text.
QByteArray Nested(int depth) { return "{\"Mucs\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}"; }

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table first, and its
// namesake then runs once per row, so column names and types must match the QFETCH lines.
class ConfigTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void decodes_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<LoginInfo>("want");

    LoginInfo full = Login([](LoginInfo& l) {
      // Positional, so these values depend on the order in which LoginInfo declares its fields.
      l = {"h", "u@example.org", "pw", "nick", true, true, {"a@muc.example.org", "b@muc.example.org"}};
    });
    QTest::newRow("all keys") << QByteArray(R"({"Host":"h","User":"u@example.org","Password":"pw",
        "DisplayName":"nick","NoTLS":true,"StartTLS":true,"Mucs":["a@muc.example.org","b@muc.example.org"]})")
                              << full;
    QTest::newRow("lower-case keys") << QByteArray(R"({"user":"u@example.org","password":"pw","notls":true,
        "mucs":["a@muc.example.org"]})")
                                     << Login([](LoginInfo& l) {
                                          l.User = "u@example.org";
                                          l.Password = "pw";
                                          // The JSON key and the field differ in name: NoTLS fills
                                          // TLSoff, and Mucs fills MucsToJoin.
                                          l.TLSoff = true;
                                          l.MucsToJoin = {"a@muc.example.org"};
                                        });
    // The exact key stands between the two others, so neither "first one wins" nor "last one wins"
    // would give this result.
    QTest::newRow("exact key wins over other case")
        << QByteArray(R"({"USER":"upper","User":"exact","user":"lower"})")
        << Login([](LoginInfo& l) { l.User = "exact"; });
    // TLSoff holds a string here: if the decoder took the field name for a key, the row would fail
    // with a type error instead of passing.
    QTest::newRow("unknown keys ignored")
        << QByteArray(R"({"User":"u@x","Colour":"red","Nested":{"a":[1,2]},"TLSoff":"field name, not key"})")
        << Login([](LoginInfo& l) { l.User = "u@x"; });
    QTest::newRow("missing Mucs") << QByteArray(R"({"User":"u@x","DisplayName":"n"})")
                                  << Login([](LoginInfo& l) {
                                       l.User = "u@x";
                                       l.DisplayName = "n";
                                     });
    QTest::newRow("empty object") << QByteArray("{}") << LoginInfo{};
    QTest::newRow("null values leave fields empty")
        << QByteArray(R"({"User":null,"NoTLS":null,"Mucs":null})") << LoginInfo{};
    QTest::newRow("surrounding whitespace")
        << QByteArray(" \n{\"User\":\"u@x\"}\n\t ") << Login([](LoginInfo& l) { l.User = "u@x"; });
    QTest::newRow("unicode text") << QByteArray(R"({"DisplayName":"Ζήνων \u00e9"})")
                                  << Login([](LoginInfo& l) { l.DisplayName = "Ζήνων é"; });
  }
  void decodes() {
    QFETCH(QByteArray, json);
    QFETCH(LoginInfo, want);
    auto got = zell::DecodeLoginInfo(json);
    // error() may only be called when there is no value, hence the test inside the message
    // argument.
    QVERIFY2(got.has_value(), got ? "" : got.error().text().c_str());
    QVERIFY(SameLogin(*got, want));
  }

  void refuses_data() {
    QTest::addColumn<QByteArray>("json");
    // Only a fragment of the error text, matched with contains(), so the wording around it may
    // change.
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("empty file") << QByteArray() << "unexpected end of JSON input";
    QTest::newRow("only whitespace") << QByteArray(" \n ") << "unexpected end of JSON input";
    QTest::newRow("not JSON") << QByteArray("User = u@x") << "invalid JSON at offset";
    QTest::newRow("unterminated") << QByteArray(R"({"User":"u@x")") << "invalid JSON";
    QTest::newRow("text after the object") << QByteArray(R"({"User":"u@x"} trailing)") << "invalid JSON";
    QTest::newRow("second object") << QByteArray(R"({"User":"u@x"}{})") << "invalid JSON";
    QTest::newRow("top-level array") << QByteArray(R"([{"User":"u@x"}])") << "expected a JSON object";
    QTest::newRow("top-level string") << QByteArray(R"("u@x")") << "";
    QTest::newRow("number for text") << QByteArray(R"({"User":5})")
                                     << "cannot decode number for key \"User\"";
    // The message names the C++ field, not the key NoTLS.
    QTest::newRow("string for flag") << QByteArray(R"({"NoTLS":"yes"})") << "into field TLSoff";
    QTest::newRow("string for list") << QByteArray(R"({"Mucs":"a@b"})") << "expected an array of strings";
    // Indexes count from zero, so the 7, second in the list, is reported as Mucs[1].
    QTest::newRow("number in list") << QByteArray(R"({"Mucs":["a@b",7]})") << "key \"Mucs[1]\"";
    // The error quotes the key as the input spells it, not as "Password".
    QTest::newRow("wrong type under lower-case key")
        << QByteArray(R"({"password":true})") << "key \"password\"";
    // The explicit length is needed because the first byte is zero: without it the array would end
    // there and the input would be empty.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01\x02", 6) << "invalid JSON";
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte.
    QTest::newRow("invalid UTF-8 in string") << QByteArray("{\"User\":\"\xc3\x28\"}") << "invalid JSON";
    // About 200,000 bytes, well below the size limit, so the refusal has to come from the nesting.
    QTest::newRow("deeply nested") << Nested(100000) << "invalid JSON";
    // One byte over the limit and nothing but spaces: getting the size message rather than
    // "unexpected end" shows that size is checked before parsing.
    QTest::newRow("huge") << QByteArray(zell::kMaxConfigBytes + 1, ' ') << "larger than 1048576 bytes";
  }
  void refuses() {
    QFETCH(QByteArray, json);
    QFETCH(QString, messagePart);
    auto got = zell::DecodeLoginInfo(json);
    QVERIFY(!got.has_value());
    QCOMPARE(got.error().code(), xmpp::Errc::Decode);
    const QString text = QString::fromStdString(got.error().text());
    QVERIFY2(text.contains(messagePart), qPrintable(text));
  }

  void reads_whole_file() {
    // Must come before the read: kConfigPath is relative, so it resolves inside this directory.
    zelltest::TempWorkDir dir;
    dir.Write(QStringLiteral("zell.json"), R"({"User":"u@x"})");
    auto got = zell::ReadConfigFile(zell::kConfigPath);
    QVERIFY(got.has_value());
    QCOMPARE(*got, QByteArray(R"({"User":"u@x"})"));
  }

  void read_errors_name_path_and_reason_data() {
    QTest::addColumn<bool>("asDirectory");
    QTest::addColumn<QString>("want");
    // A missing file fails on opening and a directory only on reading, so the two messages start
    // with different verbs.
    QTest::newRow("missing") << false << "open ./zell.json: no such file or directory";
    QTest::newRow("directory") << true << "read ./zell.json: is a directory";
  }
  void read_errors_name_path_and_reason() {
    QFETCH(bool, asDirectory);
    QFETCH(QString, want);
    zelltest::TempWorkDir dir;
    if (asDirectory) QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("zell.json")));
    auto got = zell::ReadConfigFile(zell::kConfigPath);
    QVERIFY(!got.has_value());
    QCOMPARE(QString::fromStdString(got.error().text()), want);
  }

  // A file far past the limit is read only as far as the limit, then
  // refused by the decoder.
  void oversized_file_stops_at_limit() {
    zelltest::TempWorkDir dir;
    dir.Write(QStringLiteral("zell.json"), QByteArray(3 * zell::kMaxConfigBytes, '['));
    auto got = zell::ReadConfigFile(zell::kConfigPath);
    QVERIFY(got.has_value());
    // The result must exceed the limit, not just reach it, or the decoder could not tell a cut-off
    // file from one of exactly the permitted size. The upper bound shows that the rest of the
    // file, three times the limit, was left unread.
    QVERIFY(static_cast<std::size_t>(got->size()) > zell::kMaxConfigBytes);
    QVERIFY(static_cast<std::size_t>(got->size()) < 2 * zell::kMaxConfigBytes);
    QVERIFY(!zell::DecodeLoginInfo(*got).has_value());
  }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ConfigTest)
#include "test_config.moc"
