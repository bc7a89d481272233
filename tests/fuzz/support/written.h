#pragma once
// Reading what the client wrote, as a scripted server must to answer it.
#include <string>
#include <string_view>

namespace fuzz {

// The value of the first attribute `name` in `written` (the client's writer
// quotes with ' but either quote is read), or empty. A plain text search:
// enough for the stanzas the client writes, whose values are escaped.
inline std::string AttrValue(std::string_view written, std::string_view name) {
  for (std::size_t at = written.find(name); at != std::string_view::npos; at = written.find(name, at + 1)) {
    const std::size_t eq = at + name.size();
    if (at == 0 || written[at - 1] != ' ' || eq + 1 >= written.size() || written[eq] != '=') continue;
    const char quote = written[eq + 1];
    if (quote != '\'' && quote != '"') continue;
    const std::size_t end = written.find(quote, eq + 2);
    if (end == std::string_view::npos) return {};
    return std::string(written.substr(eq + 2, end - eq - 2));
  }
  return {};
}

// `text` with every `placeholder` replaced by `value`.
inline std::string Replace(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out;
  for (std::size_t at; (at = text.find(placeholder)) != std::string_view::npos;
       text.remove_prefix(at + placeholder.size())) {
    out += text.substr(0, at);
    out += value;
  }
  out += text;
  return out;
}

}  // namespace fuzz
