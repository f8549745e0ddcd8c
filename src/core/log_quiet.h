// Quiet logging for fuzzers and tests that feed the process garbage on purpose.
#pragma once

namespace talu::log {

// Drops every record below fatal from now on, wherever the log goes (until the next Init).
void Quiet();

}  // namespace talu::log
