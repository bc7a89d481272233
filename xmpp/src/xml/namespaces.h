#pragma once
// Namespace processing for the stream parser. expat runs without its own
// namespace support (which costs more than the rest of our parsing), so the
// declarations, prefixes and qualified-name rules are handled here. Owned by
// one StreamParser, so by the thread that feeds it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmpp/namespaces.h"

namespace xmpp::xml {

// A name split at its colon. `prefix` is empty for an unprefixed name.
struct QualifiedName {
  std::string_view prefix;
  std::string_view local;
};

// Splits a name that expat has already checked to be an XML name; nullopt
// when it is not a qualified name (two colons, an empty part, or a local
// part that cannot start a name).
std::optional<QualifiedName> SplitQualifiedName(std::string_view name);

// The namespace declarations in scope, innermost last. Declarations are
// pushed per element and popped when it ends.
class NamespaceScope {
 public:
  // Opens the scope of an element being started, before its declarations.
  void Begin() { marks_.push_back({static_cast<std::uint32_t>(bindings_.size()), default_}); }
  // Adds one declaration of that element; `prefix` empty for the default
  // namespace. Returns the error text when the declaration is not allowed.
  std::optional<std::string> Declare(std::string_view prefix, std::string_view uri);
  // Drops the declarations of the element that ended.
  void End();

  // The namespace bound to `prefix` ("" for the default, which may be empty),
  // valid until the next Declare. nullopt when a non-empty prefix is unbound.
  std::optional<std::string_view> Resolve(std::string_view prefix) const;
  // The default namespace, empty for none.
  std::string_view Default() const {
    return default_ == kNoBinding ? std::string_view{} : At(bindings_[default_].uriOff, bindings_[default_].uriLen);
  }

 private:
  struct Binding {
    std::uint32_t prefixOff, prefixLen, uriOff, uriLen;
  };
  std::string_view At(std::uint32_t off, std::uint32_t len) const { return std::string_view(text_).substr(off, len); }

  struct Mark {
    std::uint32_t bindings;  // bindings_ size before the element
    std::uint32_t outerDefault;
  };
  static constexpr std::uint32_t kNoBinding = 0xffffffffu;

  std::string text_;  // the prefixes and URIs of `bindings_`
  std::vector<Binding> bindings_;
  std::vector<Mark> marks_;  // per open element
  std::uint32_t default_ = kNoBinding;  // the binding of the default namespace
};

}  // namespace xmpp::xml
