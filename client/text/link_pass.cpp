/*
 * Wraps the link words of a text as Markdown and unwraps them again. Both directions split at
 * single spaces and write each one back, so runs of spaces survive. Both leave to IsLink what
 * counts as a link.
 */
#include "text/link_pass.h"

#include <QUrl>

#include "base/image_suffix.h"

namespace zell {

bool IsLink(std::string_view word) {
  if (!(word.starts_with("https://") || word.starts_with("http://"))) return false;
  const QUrl url(QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty();
}

LinkPassResult RunLinkPass(std::string_view text) {
  LinkPassResult result;
  result.content.reserve(text.size() + 16);
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    const std::string_view word = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
    // Later words start past a space, so zero means the first word.
    if (start != 0) result.content.push_back(' ');
    if (IsLink(word)) {
      if (ImageSuffixOf(word)) {
        result.imageLink.assign(word);
        result.content.append(word);
      } else {
        result.content.append("[").append(word).append("](").append(word).append(")");
      }
    } else {
      result.content.append(word);
    }
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return result;
}

std::string UndoLinkPass(std::string_view content) {
  std::string text;
  text.reserve(content.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = content.find(' ', start);
    const std::string_view word = content.substr(start, space == std::string_view::npos ? content.npos : space - start);
    if (start != 0) text.push_back(' ');
    // "[" link "](" link ")": the two halves are as long as each other.
    const std::size_t half = word.size() >= 6 ? (word.size() - 4) / 2 : 0;
    const std::string_view link = half > 0 ? word.substr(1, half) : std::string_view();
    if (half > 0 && word.size() == 2 * half + 4 && word.front() == '[' && word.substr(half + 1, 2) == "](" &&
        word.substr(half + 3, half) == link && word.back() == ')' && IsLink(link)) {
      text.append(link);
    } else {
      text.append(word);
    }
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return text;
}

}  // namespace zell
