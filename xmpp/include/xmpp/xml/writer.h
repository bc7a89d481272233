#pragma once
// XML serialisation with correct escaping. Text that is not valid UTF-8, or
// holds characters XML 1.0 does not allow, is written with U+FFFD in their
// place so that the stream stays well-formed.
#include <string>
#include <string_view>

#include "xmpp/xml/element.h"

namespace xmpp::xml {

void AppendEscapedText(std::string& out, std::string_view text);
void AppendEscapedAttr(std::string& out, std::string_view value);
// `text` as a reader gets it back once it is written as character data:
// U+FFFD where the writer puts one. Offsets into a text that is sent must
// count the bytes of this form.
std::string AsWrittenText(std::string_view text);

// Appends `element` to `out`. `inScopeDefaultNs` is the default namespace in
// effect where the element is written (the stream's for a stanza): an element
// in that namespace, or with no namespace of its own, declares none.
void WriteElement(std::string& out, ElementView element, std::string_view inScopeDefaultNs);

}  // namespace xmpp::xml
