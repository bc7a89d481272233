#pragma once
// The little JSON the test bed speaks: flat objects on one line each.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelltest {

// `text` as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

// A JSON object from key/value pairs whose values are already JSON
// (use JsonQuote for strings): JsonObject({{"cmd", JsonQuote("quit")}}).
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& fields);

// The top-level members of one JSON object. String values are decoded;
// any other value (number, array, object, true/false/null) is kept as its raw
// JSON text. Nothing when the line is not a JSON object.
std::optional<std::map<std::string, std::string>> ParseJsonObject(std::string_view line);

// One member of an object line: the decoded string, or the raw JSON text of
// a non-string value; empty when missing or unparsable.
std::string JsonField(std::string_view line, std::string_view key);

}  // namespace zelltest
