/*
 * Reads drain one string from the front and writes collect in another, with no real I/O behind
 * either. Write runs the responder before it completes, so whatever the responder queues with Push
 * is there for the client's next ReadSome. Close and an empty script both end in Errc::Closed.
 */
#include "support/memory_transport.h"

#include <algorithm>
#include <cstring>

namespace fuzz {

asio::awaitable<xmpp::Result<std::size_t>> MemoryTransport::ReadSome(std::span<char> buffer) {
  if (closed_ || inbound_.empty()) co_return xmpp::Fail(xmpp::Errc::Closed, "end of the script");
  // The smallest of the three wins: with 10 bytes queued, a read size of 4 and a large buffer,
  // reads give 4, 4 and 2 bytes, then Closed.
  const std::size_t n = std::min({buffer.size(), inbound_.size(), readSize_});
  std::memcpy(buffer.data(), inbound_.data(), n);
  inbound_.erase(0, n);
  co_return n;
}

asio::awaitable<xmpp::Result<void>> MemoryTransport::Write(std::string_view bytes) {
  if (closed_) co_return xmpp::Fail(xmpp::Errc::Closed, "closed");
  // Bounded: a client that writes without end would fill memory.
  if (written_.size() < (1u << 20)) written_.append(bytes);
  // The responder sees the bytes even when the record above is full.
  if (responder_) responder_(*this, bytes);
  co_return xmpp::Result<void>{};
}

asio::awaitable<xmpp::Result<void>> MemoryTransport::StartTls(const xmpp::TlsSettings&) {
  secure_ = true;
  co_return xmpp::Result<void>{};
}

std::optional<std::string> MemoryTransport::ChannelBinding(std::string_view type) const {
  if (!secure_) return std::nullopt;
  return "binding data for " + std::string(type);
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    // One or two bytes are left, padded with zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace fuzz
