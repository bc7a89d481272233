/*
 * Turns handler calls made on the serving thread into text lines that the test thread can wait for
 * and compare. The handlers format their arguments and pass them to Record, which appends under
 * mu_ and wakes whoever waits on cv_. Exchange tells that a stanza is dealt with by sending a
 * second one behind it and waiting for that one's event, so it relies on stanzas being handled in
 * the order they arrive.
 */
#include "support/client_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/describe.h"
#include "support/stanza_ids.h"

namespace sdk::test {

// Exchange drops lines equal to the marker's event, so a test that injects a "gone" state from
// this address would lose its own event.
constexpr std::string_view kMarkerFrom = "marker@example.org/end";

ClientHarness::ClientHarness(HandlerSet handlers, RoomUnknown roomUnknown) {
  login_.User = "me@example.org/zell";
  login_.DisplayName = "me";
  ChatMessageHandler dm;
  GroupChatMessageHandler group;
  ChatstateHandler chatstate;
  DeliveryReceiptHandler receipt;
  ReadReceiptHandler marker;
  if (handlers.dm) {
    dm = [this](XmppClient&, const XMPPChatMessage& m) {
      Record("dm " + m.From.String() + " " + m.ID + " " + m.Type + " | " + Describe(m), &m);
    };
  }
  if (handlers.group) {
    group = [this](XmppClient&, std::shared_ptr<xmpp::MucChannel> channel, const XMPPChatMessage& m) {
      Record("group " + m.From.String() + " channel=" + (channel ? channel->Room().String() : "none") + " | " +
                 Describe(m),
             &m);
    };
  }
  // The marker stanza of Exchange arrives here even when the test turned
  // chat states off.
  chatstate = [this, on = handlers.chatstate](XmppClient&, const xmpp::Jid& from, ChatState state) {
    if (on || from.String() == kMarkerFrom) Record("state " + from.String() + " " + std::to_string(state));
  };
  if (handlers.receipt) {
    receipt = [this](XmppClient&, const xmpp::Jid& from, const std::string& id) {
      Record("received " + from.String() + " " + id);
    };
  }
  if (handlers.marker) {
    marker = [this](XmppClient&, const xmpp::Jid& from, const std::string& id) {
      Record("displayed " + from.String() + " " + id);
    };
  }
  // The client and its session draw from one count, so every id the
  // client writes is known: "id-1", "id-2", ... in the order they are made.
  ClientOptions options;
  options.stanzaIds = zelltest::CountingStanzaIds("id-");
  options.roomUnknown = roomUnknown;
  client_ = CreateClient(login_, dm, group, chatstate, receipt, marker, {}, options).value();
  stream_ = std::make_unique<FakeStream>(client_->Multiplexer, "me@example.org/zell", options.stanzaIds);
  // The session comes from the stream, which needs the client's router first, so the client can
  // only get it now.
  client_->Session.store(stream_->session());
}

ClientHarness::~ClientHarness() {
  // Handlers use mu_, cv_ and the vectors, which are declared after stream_ and would be destroyed
  // before it by default. Resetting here ends serving while they still exist.
  stream_.reset();
  client_.reset();
}

void ClientHarness::Record(std::string line, const XMPPChatMessage* record) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(line));
  // Only message handlers pass a record, so an index into events_ does not fit records_.
  if (record != nullptr) records_.push_back(*record);
  cv_.notify_all();
}

std::vector<std::string> ClientHarness::Events() {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<XMPPChatMessage> ClientHarness::Records() {
  std::lock_guard lock(mu_);
  return records_;
}

std::vector<std::string> ClientHarness::WaitForEvents(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // A timeout is not reported: the caller gets the shorter list and has to compare it.
  cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  return events_;
}

std::vector<std::string> ClientHarness::Exchange(std::string_view xml) {
  // Counted before injecting, so the marker line of an earlier Exchange is not taken for this one:
  // with 4 events so far, the search starts at index 4.
  const std::size_t before = Events().size();
  stream_->Inject(xml);
  stream_->Inject("<message type='chat' from='" + std::string(kMarkerFrom) +
                  "'><gone xmlns='http://jabber.org/protocol/chatstates'/></message>");
  const std::string marker = "state " + std::string(kMarkerFrom) + " " + std::to_string(ChatStateGone);
  std::unique_lock lock(mu_);
  const bool arrived = cv_.wait_for(lock, 5s, [&] {
    return std::find(events_.begin() + static_cast<std::ptrdiff_t>(before), events_.end(), marker) != events_.end();
  });
  EXPECT_TRUE(arrived) << "the marker stanza after this one was not handled:\n" << xml;
  std::vector<std::string> out;
  for (std::size_t i = before; i < events_.size(); ++i) {
    if (events_[i] != marker) out.push_back(events_[i]);
  }
  // Released before Sync, because a handler that calls Record meanwhile would block on mu_ and
  // hold up the serving thread.
  lock.unlock();
  EXPECT_TRUE(stream_->Sync()) << "what the client wrote in answer was not written";
  return out;
}

}  // namespace sdk::test
