#pragma once
// Shortening a peer's text before it goes into one of our error texts.
#include <cstddef>
#include <string>
#include <string_view>

namespace xmpp::detail {

// The first `max` characters of a UTF-8 text followed by "..." when there
// were more; a character is never cut in two. A stray continuation byte
// counts with the character before it.
inline std::string CutToCharacters(std::string_view text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // inside a character
    if (count == max) return std::string(text.substr(0, i)) + "...";
    ++count;
  }
  return std::string(text);
}

}  // namespace xmpp::detail
