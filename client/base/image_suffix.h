#pragma once
// The one table of suffixes that make a link an image link, shared by the
// link pass (which picks a message's image link) and the fetcher.
#include <array>
#include <optional>
#include <string_view>

namespace zell {

// Compared exactly at the very end of a link.
inline constexpr std::array<std::string_view, 4> imageExtensions{".png", ".jpg", ".jpeg", ".gif"};

// The first suffix of imageExtensions that `link` ends in, or nothing.
constexpr std::optional<std::string_view> ImageSuffixOf(std::string_view link) {
  for (std::string_view suffix : imageExtensions) {
    if (link.ends_with(suffix)) return suffix;
  }
  return std::nullopt;
}

}  // namespace zell
