/*
 * Parses through xmpp::Jid::Parse and ends the run with qFatal on failure, so callers get a plain
 * address.
 */
#include "support/addresses.h"

#include <QtGlobal>

namespace zelltest {

xmpp::Jid J(const char* text) {
  auto jid = xmpp::Jid::Parse(text);
  if (!jid) qFatal("bad test address %s: %s", text, jid.error().text().c_str());
  return *jid;
}

}  // namespace zelltest
