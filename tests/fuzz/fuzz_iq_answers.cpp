// Fuzzes the IQ answers the client decodes: the input is a server's answer
// (its literal "{id}" becomes the request's id). It is decoded as an upload
// slot, and it answers a real disco#info request of a served session.
// Entry points checked at exit (support/entry_points.h): an upload slot
// decoded (DecodeUploadSlotResponse), the disco#info answer decoded
// (GetDiscoInfo through DecodeInfo), and a form's field read
// (DecodeForm, DataForm::Value).
#include <cstdint>
#include <future>
#include <string>

#include "sdk/upload.h"
#include "support/entry_points.h"
#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/stanzas.h"
#include "support/written.h"
#include "xmpp/disco.h"

namespace {

enum Point : std::size_t { kSlot, kInfo, kFormValue };
fuzz::EntryPoints reached{"upload slot decoded", "disco#info answer decoded", "form field value read"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::ForEachStanza(input, [](const xmpp::xml::Stanza& stanza) {
    if (stanza.Root().Name() == "iq" && sdk::DecodeUploadSlotResponse(stanza.Root())) reached.Hit(kSlot);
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
    if (auto id = fuzz::AttrValue(*written, "id"); !id.empty()) wire->Inject(fuzz::Replace(input, "{id}", id));
  }
  // Then the server is gone: an answer that does not count fails the request now.
  wire->InjectEnd();
  if (auto info = pending.get()) {
    reached.Hit(kInfo);
    for (const auto& form : info->forms) {
      if (form.Value("FORM_TYPE")) reached.Hit(kFormValue);
    }
  }
  cancel();
  return 0;
}
