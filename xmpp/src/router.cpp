// Inbound stanza routing. The route tables are filled before serving starts
// and are only read afterwards, by the serving thread, so they need no lock.
#include "xmpp/router.h"

#include <cstdint>
#include <utility>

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
  const Errc code = errors.front().code();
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
  if (count == 0) return std::nullopt;
  std::vector<Error> errors;
  for (const xml::ElementView& child : message.Children()) {
    const std::string_view name = child.Name();
    for (std::size_t k = 0; k < count; ++k) {
      const MessageRoute& route = messageRoutes_[candidates[k]];
      if (route.childName != name || (route.childNs && child.Namespace() != *route.childNs)) continue;
      if (auto err = route.receiver(*header, message)) errors.push_back(std::move(*err));
    }
  }
  return Combine(std::move(errors));
}

std::optional<Error> Router::RoutePresence(xml::ElementView presence) const {
  auto header = ParsePresenceHeader(presence);
  if (!header) return std::move(header.error());
  std::vector<Error> errors;
  // Routes for the presence itself run first, then those for its children.
  for (const PresenceRoute& route : presenceRoutes_) {
    if (route.type != header->Type || !route.childName.empty()) continue;
    if (auto err = route.receiver(*header, presence)) errors.push_back(std::move(*err));
  }
  for (const xml::ElementView& child : presence.Children()) {
    for (const PresenceRoute& route : presenceRoutes_) {
      if (route.type != header->Type || route.childName.empty() ||
          !ChildMatches(child, route.childName, route.childNs)) {
        continue;
      }
      if (auto err = route.receiver(*header, presence)) errors.push_back(std::move(*err));
    }
  }
  return Combine(std::move(errors));
}

const IqHandler* Router::FindIqHandler(std::string_view type, xml::ElementView iq) const {
  const std::vector<xml::ElementView> children = iq.Children();
  if (children.empty()) return nullptr;
  const xml::ElementView payload = children.front();
  for (const IqRoute& route : iqRoutes_) {
    if (route.type == type && route.childName == payload.Name() && route.childNs == payload.Namespace()) {
      return &route.handler;
    }
  }
  return nullptr;
}

}  // namespace xmpp
