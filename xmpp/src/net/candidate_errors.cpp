// Which of several dial or login failures to show first.
#include <algorithm>

#include "xmpp/dial.h"

namespace xmpp {
namespace {

// How much a failure says about why the server could not be used. A
// refused, reset or closed connection and a failed lookup say little (a
// fallback port that is simply not served); a certificate that did not
// verify, or a TLS version the server cannot speak, says why the secure
// candidate was given up; a refused login or binding is the server's own
// answer on a verified stream.
int Weight(const Error& e) {
  if (e.Is(Errc::Sasl) || e.Is(Errc::Bind)) return 4;
  if (e.Is(make_error_code(DialErrc::TlsUnverified))) return 3;
  if (e.Is(Errc::Tls)) return 2;
  if (e.Is(Errc::Connect) || e.Is(Errc::Closed) || e.Is(Errc::Dns) || e.Is(make_error_code(DialErrc::Io))) return 0;
  if (e.Is(Errc::Timeout)) return 1;
  return 2;  // the server spoke, wrongly: a stream error, bad XML
}

}  // namespace

Error MostTellingFailure(const std::vector<Error>& failures) {
  if (failures.empty()) return Error(Errc::Other, "no attempt was made");
  if (failures.size() == 1) return failures.front();
  std::size_t best = 0;
  for (std::size_t i = 1; i < failures.size(); ++i) {
    if (Weight(failures[i]) >= Weight(failures[best])) best = i;
  }
  std::string others;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i == best) continue;
    if (!others.empty()) others += "; ";
    others += failures[i].text();
  }
  return Error(failures[best].code(), failures[best].text() + " (also tried: " + others + ")", failures[best]);
}

}  // namespace xmpp
