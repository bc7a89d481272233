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

// One of 64 bits for a child name, from its first byte and its length.
std::uint64_t NameBit(std::string_view name) {
  const unsigned first = name.empty() ? 0u : static_cast<unsigned char>(name.front());
  return std::uint64_t{1} << ((first * 7u + static_cast<unsigned>(name.size())) & 63u);
}

}  // namespace

void Router::AddMessageRoute(std::string type, std::string childName, MessageReceiver receiver,
                             std::optional<std::string> childNs) {
  const auto index = static_cast<std::uint32_t>(messageRoutes_.size());
  auto group = std::find_if(messageTypes_.begin(), messageTypes_.end(),
                            [&](const MessageType& t) { return t.type == type; });
  if (group == messageTypes_.end()) group = messageTypes_.insert(messageTypes_.end(), MessageType{type, {}});
  group->routes.push_back(index);
  group->names |= NameBit(childName);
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
  auto header = ParseMessageHeader(message, headerMemo_);
  if (!header) return std::move(header.error());
  const auto group = std::find_if(messageTypes_.begin(), messageTypes_.end(),
                                  [&](const MessageType& t) { return t.type == header->Type; });
  if (group == messageTypes_.end()) return std::nullopt;
  // A stanza matches few routes, so their indices fit a small array on the
  // stack.
  constexpr std::size_t kInline = 32;
  std::uint32_t inlineIndex[kInline];
  std::vector<std::uint32_t> heapIndex;
  std::uint32_t* candidates = inlineIndex;
  std::size_t count = group->routes.size();
  if (count > kInline) {
    heapIndex.assign(group->routes.begin(), group->routes.end());
    candidates = heapIndex.data();
  } else {
    std::copy(group->routes.begin(), group->routes.end(), candidates);
  }
  // A route that matches leaves the candidates, so it runs once however
  // often its child repeats, and a stanza of many repeated children costs
  // one pass over them. The removal keeps the order of the others. The
  // routes run once all are found, so the last one can be handed the header.
  std::uint32_t inlineMatched[kInline];
  std::vector<std::uint32_t> heapMatched;
  std::uint32_t* matched = inlineMatched;
  if (count > kInline) {
    heapMatched.resize(count);
    matched = heapMatched.data();
  }
  std::size_t found = 0;
  for (const xml::ElementView child : message.ChildElements()) {
    if (count == 0) break;
    const std::string_view name = child.Name();
    if ((group->names & NameBit(name)) == 0) continue;
    for (std::size_t k = 0; k < count;) {
      const MessageRoute& route = messageRoutes_[candidates[k]];
      // Names of another length or first byte are told apart without a call.
      const bool sameName = route.childName.size() == name.size() &&
                            (name.empty() || (route.childName[0] == name[0] && route.childName == name));
      if (!sameName || (route.childNs && child.Namespace() != *route.childNs)) {
        ++k;
        continue;
      }
      matched[found++] = candidates[k];
      std::copy(candidates + k + 1, candidates + count, candidates + k);
      --count;
    }
  }
  std::vector<Error> errors;
  for (std::size_t i = 0; i < found; ++i) {
    const MessageRoute& route = messageRoutes_[matched[i]];
    auto err = i + 1 < found ? route.receiver(MessageHeader(*header), message)
                             : route.receiver(std::move(*header), message);
    if (err) errors.push_back(std::move(*err));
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
