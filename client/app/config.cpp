/*
 * Reads a configuration file into memory and turns its JSON object into login settings. The two
 * public steps are separate: the bytes from ReadConfigFile are meant for DecodeLoginInfo, which
 * refuses oversized or blank content before parsing and then fills the settings field by field.
 * The field decoders share one pattern: look the key up, leave the field alone when the key is
 * missing or null, and fail on a wrong type. Errors travel back as values, so a caller gets either
 * complete settings or one message.
 */
#include "app/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace zell {
namespace {

using xmpp::Errc;

// strerror's text with a lower-case first letter, so it reads as the tail
// of "open ./zell.json: ...".
std::string Reason(int err) {
  // The range test touches ASCII capitals alone, whatever the locale: "Permission denied" becomes
  // "permission denied", while text starting with any other byte stays as it is.
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Closes the descriptor when reading ends, however it ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice, and the second close could hit a file opened in
  // between.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    // A failed open leaves -1 here, and then there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Gives the names used in JSON rather than Qt's, so a Double reads as "number" in the error
// message.
const char* JsonTypeName(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null:
      return "null";
    case QJsonValue::Bool:
      return "boolean";
    case QJsonValue::Double:
      return "number";
    case QJsonValue::String:
      return "string";
    case QJsonValue::Array:
      return "array";
    case QJsonValue::Object:
      return "object";
    case QJsonValue::Undefined:
      break;
  }
  return "undefined value";
}

// `key` is the spelling found in the file and `field` the setting it fills. For example, {"notls":
// 1} gives: cannot decode number for key "notls" into field TLSoff: expected true or false.
std::unexpected<xmpp::Error> WrongType(const QJsonValue& v, const QString& key, std::string_view field,
                                       std::string_view expected) {
  return xmpp::Fail(Errc::Decode, "cannot decode " + std::string(JsonTypeName(v)) + " for key \"" +
                                      key.toStdString() + "\" into field " + std::string(field) +
                                      ": expected " + std::string(expected));
}

// The key of `obj` that fills the field whose key is `fieldKey`: the exact
// spelling first, otherwise the first key equal to it without regard to case.
std::optional<QString> FindKey(const QJsonObject& obj, const QString& fieldKey) {
  // An exact key wins even when its value is null: with {"Host": null, "host": "a"} the decoder
  // sees the null and leaves the field as it was.
  if (obj.contains(fieldKey)) return fieldKey;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key().compare(fieldKey, Qt::CaseInsensitive) == 0) return it.key();
  }
  return std::nullopt;
}

xmpp::Result<void> DecodeText(const QJsonObject& obj, const char* fieldKey, std::string_view field,
                              std::string& out) {
  auto key = FindKey(obj, QString::fromLatin1(fieldKey));
  if (!key) return {};
  QJsonValue v = obj.value(*key);
  if (v.isNull()) return {};
  // The type is tested first because toString() gives an empty text for a number instead of
  // failing.
  if (!v.isString()) return WrongType(v, *key, field, "a string");
  out = v.toString().toStdString();
  return {};
}

xmpp::Result<void> DecodeFlag(const QJsonObject& obj, const char* fieldKey, std::string_view field,
                              bool& out) {
  auto key = FindKey(obj, QString::fromLatin1(fieldKey));
  if (!key) return {};
  QJsonValue v = obj.value(*key);
  if (v.isNull()) return {};
  // There is no conversion: 1 or "true" is an error, where toBool() alone would quietly give
  // false.
  if (!v.isBool()) return WrongType(v, *key, field, "true or false");
  out = v.toBool();
  return {};
}

xmpp::Result<void> DecodeTextList(const QJsonObject& obj, const char* fieldKey, std::string_view field,
                                  std::vector<std::string>& out) {
  auto key = FindKey(obj, QString::fromLatin1(fieldKey));
  if (!key) return {};
  QJsonValue v = obj.value(*key);
  if (v.isNull()) return {};
  if (!v.isArray()) return WrongType(v, *key, field, "an array of strings");
  const QJsonArray list = v.toArray();
  // The list replaces what `out` held. After an error it may keep the entries before the bad one,
  // so the caller has to drop it.
  out.clear();
  out.reserve(static_cast<std::size_t>(list.size()));
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonValue item = list.at(i);
    if (item.isNull()) {  // a null entry stays an empty text
      out.emplace_back();
    } else if (item.isString()) {
      out.push_back(item.toString().toStdString());
    } else {
      // The index is counted from zero and joined to the key: in {"Mucs": ["a", null, 5]} the
      // error names "Mucs[2]".
      return WrongType(item, *key + QStringLiteral("[%1]").arg(i), field, "a string");
    }
  }
  return {};
}

// Accepts the four characters JSON counts as whitespace, and is true for empty content too.
bool OnlyWhitespace(const QByteArray& content) {
  for (char c : content) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

xmpp::Result<QByteArray> ReadConfigFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return xmpp::Fail(Errc::Other, "open " + path + ": " + Reason(errno));
  QByteArray content;
  char buffer[16384];
  // Reading goes on while the content is within the limit, so an oversized file ends up past it
  // and DecodeLoginInfo can tell it from one that just fits.
  while (static_cast<std::size_t>(content.size()) <= kMaxConfigBytes) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any byte arrived; the same read is tried again.
      if (errno == EINTR) continue;
      return xmpp::Fail(Errc::Other, "read " + path + ": " + Reason(errno));
    }
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

xmpp::Result<sdk::LoginInfo> DecodeLoginInfo(const QByteArray& content) {
  // A file of exactly kMaxConfigBytes still passes.
  if (static_cast<std::size_t>(content.size()) > kMaxConfigBytes) {
    return xmpp::Fail(Errc::Decode, "the file is larger than " + std::to_string(kMaxConfigBytes) +
                                        " bytes, too large for a configuration");
  }
  // Blank content gets its own message here, before the parser can report it as a syntax error.
  if (OnlyWhitespace(content)) return xmpp::Fail(Errc::Decode, "unexpected end of JSON input");

  // Qt's reader bounds nesting depth itself (DeepNesting) and rejects text
  // after the top-level value and malformed UTF-8.
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return xmpp::Fail(Errc::Decode, "invalid JSON at offset " + std::to_string(parseError.offset) + ": " +
                                        parseError.errorString().toStdString());
  }
  if (!doc.isObject()) {
    return xmpp::Fail(Errc::Decode, std::string("cannot decode ") +
                                        (doc.isArray() ? "an array" : "a plain value") +
                                        " into the login settings: expected a JSON object");
  }
  const QJsonObject obj = doc.object();
  sdk::LoginInfo login;
  // The braced list runs all the decoders in order before the loop looks at a result, so with
  // several bad values the first in this order is reported. The first name is the key in the file,
  // the second the field named in errors; they differ for NoTLS and Mucs.
  for (auto step : {DecodeText(obj, "Host", "Host", login.Host), DecodeText(obj, "User", "User", login.User),
                    DecodeText(obj, "Password", "Password", login.Password),
                    DecodeText(obj, "DisplayName", "DisplayName", login.DisplayName),
                    DecodeFlag(obj, "NoTLS", "TLSoff", login.TLSoff),
                    DecodeFlag(obj, "StartTLS", "StartTLS", login.StartTLS),
                    DecodeTextList(obj, "Mucs", "MucsToJoin", login.MucsToJoin)}) {
    // Returning here drops `login`, including the fields already filled.
    if (!step) return std::unexpected(step.error());
  }
  return login;
}

}  // namespace zell
