// Random (version 4) UUIDs in their 36-character lower-case text form. Thread-safe.
#pragma once

#include <string>

namespace talu {
std::string NewUUID();
}
