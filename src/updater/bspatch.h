// Applies a binary patch in the bsdiff 4 format: the header "BSDIFF40", three lengths (control
// block, diff block, new file), then three bzip2 streams of control triples, diff bytes and
// extra bytes.
//
// A patch is untrusted input (it is applied before the result's signature is checked), so every
// length and control triple is checked against its bounds without overflow, the new file is
// capped, and each compressed stream must end exactly where the header says. Stateless;
// thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::updater {

inline constexpr int64_t kMaxExecutableSize = int64_t{512} << 20;

// The new file: `oldBytes` patched by `patch`. A new file larger than `maxNewSize` is refused.
Result<std::string> ApplyPatch(std::string_view oldBytes, std::string_view patch,
                               int64_t maxNewSize = kMaxExecutableSize);

}  // namespace talu::updater
