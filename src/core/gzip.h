// Decompression of gzip data (RFC 1952), as the help collection stores its documents.
// Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::gzip {

// The decompressed bytes of one or more concatenated gzip members.
Result<std::string> Decompress(std::string_view compressed);

}  // namespace talu::gzip
