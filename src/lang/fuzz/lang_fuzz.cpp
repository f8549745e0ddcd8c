#include <cstddef>
#include <cstdint>
#include "lang/lang.h"
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return 0; }
