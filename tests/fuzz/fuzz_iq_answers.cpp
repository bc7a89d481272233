// Fuzzes the IQ answers the client decodes: the input is a server's answer
// (its literal "{id}" becomes the request's id). It is decoded as an upload
// slot, and it answers a real disco#info request of a served session.
#include <cstdint>
#include <future>
#include <string>

#include "sdk/upload.h"
#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/stanzas.h"
#include "xmpp/disco.h"

namespace {

std::string WithId(std::string_view answer, std::string_view id) {
  std::string out(answer);
  for (std::size_t at = out.find("{id}"); at != std::string::npos; at = out.find("{id}", at + id.size())) {
    out.replace(at, 4, id);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::ForEachStanza(input, [](const xmpp::xml::Stanza& stanza) {
    if (stanza.Root().Name() == "iq") (void)sdk::DecodeUploadSlotResponse(stanza.Root());
  });

  // The disco#info request goes out from another thread; the answer goes in
  // with its id, as a server's would.
  auto fake = zelltest::MakeMemoryConnection(true);
  auto wire = fake.wire;
  xmpp::Router router;
  const auto me = xmpp::Jid::Parse("me@example.org/zell").value();
  auto served = zelltest::ServeMadeSession(std::move(fake.connection), router, {.info = zelltest::BoundTo(me)});
  if (!served->Made()) return 0;
  auto [ctx, cancel] = xmpp::Context::WithTimeout(xmpp::Context::Background(), std::chrono::seconds(2));
  auto pending = std::async(std::launch::async, [&, c = ctx] {
    return xmpp::GetDiscoInfo(c, served->session(), xmpp::Jid::Parse("example.org").value());
  });
  if (auto written = wire->NextWritten(std::chrono::seconds(2))) {
    const auto at = written->find("id=\"");
    const auto end = at == std::string::npos ? at : written->find('"', at + 4);
    if (end != std::string::npos) wire->Inject(WithId(input, written->substr(at + 4, end - at - 4)));
  }
  // Then the server is gone: an answer that does not count fails the request now.
  wire->InjectEnd();
  if (auto info = pending.get()) {
    for (const auto& form : info->forms) (void)form.Value("FORM_TYPE");
  }
  cancel();
  return 0;
}
