// Feeds arbitrary bytes to the patcher as a patch against a small fixed old file: it must
// refuse or apply, never read or write out of bounds, overflow or run away with memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/bspatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string_view kOld =
      "the old executable: \x7f"
      "ELF\x02\x01\x01 0123456789abcdef";
  std::string_view patch(reinterpret_cast<const char*>(data), size);
  (void)talu::updater::ApplyPatch(kOld, patch, 1 << 20);
  return 0;
}
