/*
 * Builds an id source whose copies hold the same atomic counter, raised before each use.
 */
#include "support/stanza_ids.h"

#include <atomic>
#include <memory>

namespace zelltest {

xmpp::StanzaIdSource CountingStanzaIds(std::string prefix) {
  auto count = std::make_shared<std::atomic<unsigned>>(0);
  return [prefix = std::move(prefix), count] { return prefix + std::to_string(++*count); };
}

}  // namespace zelltest
