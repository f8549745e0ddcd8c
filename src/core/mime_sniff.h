// Content-type detection by the MIME Sniffing Standard (WHATWG): the rules for identifying a
// resource of unknown type from its first bytes, with scriptable types (HTML, XML, PDF)
// included. Signatures are recognised through one table of byte patterns; what no signature
// identifies is "text/plain" unless it holds a binary data byte, which makes it
// "application/octet-stream".
//
// Stateless; safe to use from any thread.
#pragma once

#include <string_view>

namespace talu::mime {

// The standard reads at most this many bytes of a resource.
inline constexpr size_t kSniffLength = 512;

// The detected type of a resource that begins with `header` (only its first kSniffLength
// bytes are examined).
std::string_view DetectContentType(std::string_view header);

inline constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace talu::mime
