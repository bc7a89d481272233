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

// The other way: every word "[word](word)" whose word is a link becomes the
// word again. For a content that RunLinkPass made, this is the text it was
// made from unless that text held such words itself: compare to be sure.
std::string UndoLinkPass(std::string_view content);

}  // namespace zell
