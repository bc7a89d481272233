#pragma once
// XMPP addresses (RFC 7622): local part (PRECIS UsernameCaseMapped), domain
// (IDNA2008 or an IP literal) and resource (PRECIS OpaqueString).
#include <string>
#include <string_view>

#include "xmpp/error.h"

namespace xmpp {

class Jid {
 public:
  // The empty address; its text form is empty.
  Jid() = default;

  // Parses and prepares "local@domain/resource". Each part present must be
  // 1 to 1023 bytes after preparation. Errors have code Errc::Address and a
  // text that says which part is wrong and why.
  static Result<Jid> Parse(std::string_view text);
  // Parse(text) for a text that may repeat a bare address parsed before:
  // when the part of `text` before its first "/" is `bareText`, which
  // Parse made `bare` of, only the resource is prepared.
  static Result<Jid> Parse(std::string_view text, std::string_view bareText, const Jid& bare);
  // Builds an address from parts, preparing each (an empty local part or
  // resource means "none").
  static Result<Jid> FromParts(std::string_view local, std::string_view domain,
                               std::string_view resource);

  const std::string& Local() const { return local_; }
  const std::string& Domain() const { return domain_; }
  const std::string& Resource() const { return resource_; }

  bool Empty() const { return local_.empty() && domain_.empty() && resource_.empty(); }
  // local@domain/resource, leaving out "@" and "/" for empty parts.
  std::string String() const;
  // The address without its resource.
  Jid Bare() const;
  // Bare().String(), without making the bare address first.
  std::string BareString() const;
  // True when this is `other` without its resource: Bare() == other.Bare()
  // for an address without one, without copying either.
  bool IsBareOf(const Jid& other) const {
    return resource_.empty() && local_ == other.local_ && domain_ == other.domain_;
  }
  // Same address with another resource (no preparation check beyond parsing).
  Result<Jid> WithResource(std::string_view resource) const;

  friend bool operator==(const Jid& a, const Jid& b) = default;

 private:
  std::string local_;
  std::string domain_;
  std::string resource_;
};

}  // namespace xmpp
