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

}  // namespace zell
