/*
 * Keeps sent messages until an echo, a failed write or a hand-out removes them. JoinBegins marks
 * what is held and TakeLost later removes just the marked ones, so a message sent between the two
 * calls stays awaited.
 */
#include "conversation/awaited_echoes.h"

#include <algorithm>
#include <utility>

namespace zell {

void AwaitedEchoes::Expect(Own own) {
  xmpp::MutexLock lock(mu_);
  if (awaited_.size() >= kMaxAwaited) awaited_.erase(awaited_.begin());
  // Whatever the caller set, a new entry counts as sent after the latest join; only JoinBegins
  // sets the mark.
  own.beforeJoin = false;
  awaited_.push_back(std::move(own));
}

void AwaitedEchoes::Forget(std::string_view originId) {
  xmpp::MutexLock lock(mu_);
  std::erase_if(awaited_, [&](const Own& o) { return o.originId == originId; });
}

bool AwaitedEchoes::Echoed(const sdk::XMPPChatMessage& msg) {
  if (msg.Type != "groupchat" || !msg.OriginID || msg.OriginID->ID.empty()) return false;
  xmpp::MutexLock lock(mu_);
  // Others see the origin id too: only a copy from the nick it went out
  // under is the echo.
  const auto it = std::find_if(awaited_.begin(), awaited_.end(), [&](const Own& o) {
    return o.originId == msg.OriginID->ID && o.nick == msg.From.Resource();
  });
  if (it == awaited_.end()) return false;
  awaited_.erase(it);
  return true;
}

void AwaitedEchoes::JoinBegins() {
  xmpp::MutexLock lock(mu_);
  for (Own& o : awaited_) o.beforeJoin = true;
}

std::vector<AwaitedEchoes::Own> AwaitedEchoes::TakeLost() {
  xmpp::MutexLock lock(mu_);
  std::vector<Own> lost, kept;
  // Both halves keep the order sent, which Expect needs to drop the oldest from the front.
  for (Own& o : awaited_) (o.beforeJoin ? lost : kept).push_back(std::move(o));
  awaited_ = std::move(kept);
  return lost;
}

std::vector<AwaitedEchoes::Own> AwaitedEchoes::TakeAll() {
  xmpp::MutexLock lock(mu_);
  return std::exchange(awaited_, {});
}

}  // namespace zell
