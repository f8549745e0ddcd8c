#include "core/records.h"

namespace talu {

std::string_view QueryStatusText(int status) {
  switch (status) {
    case 0: return "waiting";
    case 1: return "running";
    case 2: return "waiting for more";
    case 3: return "done";
    default: return "unknown";
  }
}

}  // namespace talu
