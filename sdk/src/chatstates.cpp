// The chat-state receivers. The router matched the state's element by name;
// nothing is decoded, so a state element in any namespace counts.
#include "sdk/client.h"

namespace sdk {
namespace {

// Turns an incoming chat-state message into one call of the application's chatstateHandler. The
// routes set in CreateClient lead "chat" and "groupchat" messages to the same five receivers, and
// each passes its own constant to Notify, which hands on the sender's address from the header. The
// message element is left unused, so the state rests on which receiver ran.
std::optional<Error> Notify(const ChatstateHandler& handler, XmppClient& client, const xmpp::MessageHeader& h,
                            ChatState state) {
  // The handler is optional: calling an empty std::function would throw std::bad_function_call.
  // Either way the router gets nullopt, meaning no error.
  if (handler) handler(client, h.From, state);
  return std::nullopt;
}

}  // namespace

std::optional<Error> XmppClient::internalActiveChatstateReceiver(const xmpp::MessageHeader& h,
                                                                 xmpp::xml::ElementView) {
  return Notify(chatstateHandler, *this, h, ChatStateActive);
}

std::optional<Error> XmppClient::internalInactiveChatstateReceiver(const xmpp::MessageHeader& h,
                                                                   xmpp::xml::ElementView) {
  return Notify(chatstateHandler, *this, h, ChatStateInactive);
}

std::optional<Error> XmppClient::internalComposingChatstateReciever(const xmpp::MessageHeader& h,
                                                                    xmpp::xml::ElementView) {
  return Notify(chatstateHandler, *this, h, ChatStateComposing);
}

std::optional<Error> XmppClient::internalPausedChatstateReceiver(const xmpp::MessageHeader& h,
                                                                 xmpp::xml::ElementView) {
  return Notify(chatstateHandler, *this, h, ChatStatePaused);
}

std::optional<Error> XmppClient::internalGoneChatstateReceiver(const xmpp::MessageHeader& h,
                                                               xmpp::xml::ElementView) {
  return Notify(chatstateHandler, *this, h, ChatStateGone);
}

}  // namespace sdk
