// Splitting the quoted fallback text of a reply off the message text.
#include <string>

#include "sdk/types.h"

namespace sdk {

void ChatMessageBody::ParseReply() {
  // No cut: the whole text is the cleaned text.
  auto keepWhole = [this] {
    CleanedBody = Body;
    FallbacksParsed = true;
  };
  if (!Reply || Reply->ID.empty() || Reply->To.empty() || !Fallback) return keepWhole();
  const sdk::Fallback* reply = nullptr;
  for (const auto& fallback : *Fallback) {
    if (fallback.For == kReplyNs) {
      reply = &fallback;
      break;
    }
  }
  if (reply == nullptr) return keepWhole();

  // Offsets count bytes of the text. A range that does not fit it comes from
  // a confused or hostile sender and is not cut at all.
  const std::int64_t start = reply->Body.Start;
  const std::int64_t end = reply->Body.End;
  if (!Body || start < 0 || start > end || end > static_cast<std::int64_t>(Body->size())) return keepWhole();

  const std::string& text = *Body;
  const auto s = static_cast<std::size_t>(start);
  const auto e = static_cast<std::size_t>(end);
  ReplyFallbackText = MakeShared<std::string>(text.substr(s, e - s));
  std::string cleaned;
  cleaned.reserve(text.size() - (e - s));
  cleaned.append(text, 0, s).append(text, e, std::string::npos);
  CleanedBody = MakeShared<std::string>(std::move(cleaned));
}

}  // namespace sdk
