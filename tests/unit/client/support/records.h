#pragma once
// Records as a conversation holds them, spelled out by the tests.
#include <string>

#include "conversation/records.h"

namespace zelltest {

// What `author` said: `content` is the Markdown source; not a reply unless
// `replyId` names the replied-to author.
inline zell::Message MakeMessage(std::string author, std::string content,
                                 std::string replyId = zell::kNotAReply) {
  zell::Message m;
  m.Author = std::move(author);
  m.Content = std::move(content);
  m.ReplyID = std::move(replyId);
  return m;
}

}  // namespace zelltest
