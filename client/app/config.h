#pragma once
// The configuration file: reading "./zell.json" and decoding it into the
// account settings. Runs on the main thread during start-up only.
#include <QByteArray>
#include <cstddef>
#include <string>

#include "sdk/client.h"
#include "xmpp/error.h"

namespace zell {

inline constexpr const char* kConfigPath = "./zell.json";
// A configuration is a few hundred bytes; anything past this is refused
// before the JSON reader sees it.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// Reads the file at `path`, at most kMaxConfigBytes + 1 bytes of it, so an
// oversized file is read no further than needed to know it is too large.
// Error text names the path and the reason: "open ./zell.json: no such file
// or directory".
xmpp::Result<QByteArray> ReadConfigFile(const std::string& path);

// Decodes one JSON object into the settings. A key matches a field's key
// exactly or, failing that, without regard to letter case; unknown keys are
// ignored, missing keys and null values leave the field empty. Wrong value
// types, text after the object, an empty or oversized file, or text that is
// not JSON fail with Errc::Decode and a message saying what is wrong.
xmpp::Result<sdk::LoginInfo> DecodeLoginInfo(const QByteArray& content);

}  // namespace zell
