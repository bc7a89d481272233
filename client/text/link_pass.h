#pragma once
// Rewrites links of a received text as Markdown links and picks its image
// link.
#include <string>
#include <string_view>

namespace zell {

// True for a word that is an http or https address with a host.
bool IsLink(std::string_view word);

struct LinkPassResult {
  std::string content;    // the words joined again by single spaces
  std::string imageLink;  // the last image link, or empty
};

// Splits at every single space; a link word ending in an image suffix
// becomes the image link and stays as it is, any other link word becomes
// "[word](word)"; other words are unchanged.
LinkPassResult RunLinkPass(std::string_view text);

}  // namespace zell
