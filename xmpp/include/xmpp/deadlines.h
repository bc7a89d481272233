#pragma once
// The bounds on a client's own waits, in one record given when the client is
// created (sdk::CreateClient) and handed on to the calls that wait. The
// defaults are the program's; tests shorten them, so a test of a peer that
// stalls does not wait in real time.
#include <chrono>

namespace xmpp {

struct Deadlines {
  // The whole stream negotiation (TLS, SASL, binding), so a stalling server
  // cannot hang it.
  std::chrono::milliseconds negotiation{30000};
  // One dial candidate: TCP connect plus, on direct TLS, the handshake.
  std::chrono::milliseconds dial{10000};
  // A closing session: how long its writer may take over the last bytes
  // before the transport is closed under it (a peer that stopped reading).
  std::chrono::milliseconds lastWriteGrace{5000};
  // The upload slot request, which the client's context does not bound.
  std::chrono::milliseconds uploadSlot{30000};
  // The whole PUT of an upload: this much, plus `uploadPerMiB` for every
  // MiB of the file (an average of 16 KiB/s).
  std::chrono::milliseconds uploadBase{60000};
  std::chrono::milliseconds uploadPerMiB{64000};
};

}  // namespace xmpp
