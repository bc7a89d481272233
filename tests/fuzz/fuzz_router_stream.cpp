// Fuzzes the inbound path whole: a client made by CreateClient, its router
// and its real receivers serve a stream read from memory in reads of a size
// the input picks. Serving ends when the bytes do; nothing may crash or hang.
// Entry point checked at exit (support/entry_points.h): a message, chat
// state or receipt handed to the application's handlers.
#include <cstdint>
#include <memory>

#include "sdk/client.h"
#include "support/entry_points.h"
#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/stanzas.h"
#include "xmpp/session.h"

namespace {

fuzz::EntryPoints reached{"a handler called"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t readSize = 1 + data[0] % 64 * (data[0] >= 128 ? 256 : 1);
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  sdk::LoginInfo login;
  login.User = "me@example.org";
  login.DisplayName = "me";
  std::size_t calls = 0;
  auto client = sdk::CreateClient(
      login, [&](sdk::XmppClient&, const sdk::XMPPChatMessage&) { ++calls; },
      [&](sdk::XmppClient&, std::shared_ptr<xmpp::MucChannel>, const sdk::XMPPChatMessage&) { ++calls; },
      [&](sdk::XmppClient&, const xmpp::Jid&, sdk::ChatState) { ++calls; },
      [&](sdk::XmppClient&, const xmpp::Jid&, const std::string&) { ++calls; },
      [&](sdk::XmppClient&, const xmpp::Jid&, const std::string&) { ++calls; });
  if (!client) return 0;

  auto fake = zelltest::MakeMemoryConnection(false);
  fake.wire->LimitReads(readSize);
  fake.wire->Inject(input);  // the stream header is read already
  fake.wire->InjectEnd();
  auto session = xmpp::MakeSessionForTesting(std::move(fake.connection),
                                             zelltest::BoundTo(xmpp::Jid::Parse("me@example.org/zell").value()));
  (*client)->Session.store(session);  // receipts go out through it
  (void)session->Serve((*client)->Multiplexer);
  session->Close();
  if (calls > 0) reached.Hit(0);
  return 0;
}
