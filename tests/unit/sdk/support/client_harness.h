#pragma once
// A client made by CreateClient whose five handlers record their calls as
// text lines, connected to a FakeStream. The ids it makes count up from
// "id-1".
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/client.h"
#include "support/fake_stream.h"

namespace sdk::test {

struct HandlerSet {
  bool dm = true, group = true, chatstate = true, receipt = true, marker = true;
};

class ClientHarness {
 public:
  explicit ClientHarness(HandlerSet handlers = {}, RoomUnknown roomUnknown = ClientOptions{}.roomUnknown);
  // Ends serving before the client (and its router) goes away.
  ~ClientHarness();

  XmppClient& client() { return *client_; }
  FakeStream& stream() { return *stream_; }

  // Handler calls so far, one line each:
  //   dm <from> <id> <type> | <record>          (record as test::Describe)
  //   group <from> channel=<room or none> | <record>
  //   state <from> <ChatState value>
  //   received <from> <id>
  //   displayed <from> <id>
  std::vector<std::string> Events();
  // Waits for `count` events; returns them all.
  std::vector<std::string> WaitForEvents(std::size_t count, std::chrono::milliseconds timeout = 5s);
  // Injects `xml` followed by a marker stanza and waits until the marker's
  // event arrived and what the client wrote in answer is written, so
  // everything `xml` causes has happened. Returns the events of `xml` alone.
  std::vector<std::string> Exchange(std::string_view xml);

  // The records handed to the message handlers, in order.
  std::vector<XMPPChatMessage> Records();

 private:
  void Record(std::string line, const XMPPChatMessage* record = nullptr);

  LoginInfo login_;
  std::unique_ptr<XmppClient> client_;
  std::unique_ptr<FakeStream> stream_;
  std::mutex mu_;  // guards events_ and records_; handlers run on the serving thread
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<XMPPChatMessage> records_;
};

}  // namespace sdk::test
