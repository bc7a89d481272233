// Inbound stanza routing. The route tables are filled before serving starts
// and are only read afterwards, by the serving thread, so they need no lock.
#include "xmpp/router.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "xmpp/printable.h"

namespace xmpp {
namespace {

bool ChildMatches(xml::ElementView child, const std::string& name, const std::optional<std::string>& ns) {
  return child.Name() == name && (!ns || child.Namespace() == *ns);
}

// One error for all receivers that failed: their texts one per line, the
// first error kept as the cause.
std::optional<Error> Combine(std::vector<Error> errors) {
  if (errors.empty()) return std::nullopt;
  if (errors.size() == 1) return std::move(errors.front());
  std::string text = errors.front().text();
  for (std::size_t i = 1; i < errors.size(); ++i) {
    text += '\n';
    text += errors[i].text();
  }
  const std::error_code code = errors.front().code();
  return Error(code, std::move(text), std::move(errors.front()));
}

}  // namespace

void Router::AddMessageRoute(std::string type, std::string childName, MessageReceiver receiver,
                             std::optional<std::string> childNs) {
  messageRoutes_.push_back({std::move(type), std::move(childName), std::move(childNs), std::move(receiver)});
}

void Router::AddPresenceRoute(std::string type, std::string childName, PresenceReceiver receiver,
                              std::optional<std::string> childNs) {
  presenceRoutes_.push_back({std::move(type), std::move(childName), std::move(childNs), std::move(receiver)});
}

void Router::AddIqHandler(std::string type, std::string childName, std::string childNs, IqHandler handler) {
  iqRoutes_.push_back({std::move(type), std::move(childName), std::move(childNs), std::move(handler)});
}

std::optional<Error> Router::RouteMessage(xml::ElementView message) const {
  auto header = ParseMessageHeader(message);
  if (!header) return std::move(header.error());
  // Most routes are for another type; the type is compared once per route
  // rather than once per route and child. A stanza matches few routes, so
  // their indices fit a small array on the stack.
  constexpr std::size_t kInline = 32;
  std::uint32_t inlineIndex[kInline];
  std::vector<std::uint32_t> heapIndex;
  std::uint32_t* candidates = inlineIndex;
  if (messageRoutes_.size() > kInline) {
    heapIndex.resize(messageRoutes_.size());
    candidates = heapIndex.data();
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < messageRoutes_.size(); ++i) {
    if (messageRoutes_[i].type == header->Type) candidates[count++] = static_cast<std::uint32_t>(i);
  }
  std::vector<Error> errors;
  // A route that has run leaves the candidates, so it runs once however
  // often its child repeats, and a stanza of many repeated children costs
  // one pass over them. The removal keeps the order of the others.
  for (const xml::ElementView child : message.ChildElements()) {
    if (count == 0) break;
    const std::string_view name = child.Name();
    for (std::size_t k = 0; k < count;) {
      const MessageRoute& route = messageRoutes_[candidates[k]];
      if (route.childName != name || (route.childNs && child.Namespace() != *route.childNs)) {
        ++k;
        continue;
      }
      std::copy(candidates + k + 1, candidates + count, candidates + k);
      --count;
      if (auto err = route.receiver(*header, message)) errors.push_back(std::move(*err));
    }
  }
  return Combine(std::move(errors));
}

std::optional<Error> Router::RoutePresence(xml::ElementView presence) const {
  auto header = ParsePresenceHeader(presence);
  if (!header) return std::move(header.error());
  std::vector<Error> errors;
  // Routes for the presence itself run first, then those for its children,
  // each once, at the first child it matches.
  std::vector<const PresenceRoute*> waiting;
  for (const PresenceRoute& route : presenceRoutes_) {
    if (route.type != header->Type) continue;
    if (!route.childName.empty()) {
      waiting.push_back(&route);
    } else if (auto err = route.receiver(*header, presence)) {
      errors.push_back(std::move(*err));
    }
  }
  for (const xml::ElementView child : presence.ChildElements()) {
    if (waiting.empty()) break;
    for (auto it = waiting.begin(); it != waiting.end();) {
      const PresenceRoute& route = **it;
      if (!ChildMatches(child, route.childName, route.childNs)) {
        ++it;
        continue;
      }
      it = waiting.erase(it);
      if (auto err = route.receiver(*header, presence)) errors.push_back(std::move(*err));
    }
  }
  return Combine(std::move(errors));
}

const IqHandler* Router::FindIqHandler(std::string_view type, xml::ElementView iq) const {
  const auto children = iq.ChildElements();
  if (children.empty()) return nullptr;
  const xml::ElementView payload = *children.begin();
  for (const IqRoute& route : iqRoutes_) {
    if (route.type == type && route.childName == payload.Name() && route.childNs == payload.Namespace()) {
      return &route.handler;
    }
  }
  return nullptr;
}

void Router::SetDropReport(LineSink sink) { dropReport_ = std::move(sink); }

void Router::SetReadHooks(std::function<void()> reading, std::function<void()> caughtUp) {
  reading_ = std::move(reading);
  caughtUp_ = std::move(caughtUp);
}

void Router::Reading() const {
  if (reading_) reading_();
}

void Router::CaughtUp() const {
  if (caughtUp_) caughtUp_();
}

void Router::ReportDropped(xml::ElementView stanza, const Error& why) const {
  std::string line = "dropped ";
  AppendPrintable(line, stanza.Name());
  line += " from ";
  line += Quoted(stanza.Attr("from").value_or(std::string_view{}));
  line += ": ";
  AppendPrintable(line, why.text());
  Report(std::move(line));
}

void Router::ReportSkipped(const xml::SkippedStanza& skipped) const {
  std::string line = "skipped ";
  if (skipped.name.empty()) {
    line += "a stanza";
  } else {
    AppendPrintable(line, skipped.name, 64);  // an element name, cut like a quoted value
  }
  if (skipped.from) {
    line += " from ";
    line += Quoted(*skipped.from);
  }
  line += ": ";
  line += skipped.reason;
  Report(std::move(line));
}

void Router::Report(std::string line) const {
  if (dropReport_) {
    dropReport_(line);
    return;
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace xmpp
