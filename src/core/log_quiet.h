// Quiet logging for fuzzers and tests that feed the process garbage on purpose.
#pragma once

namespace talu::log {

// Drops every record below fatal from now on, wherever the log goes (until the next Init).
void Quiet();

// Whether Quiet was called since the last Init: writers of their own to standard error check it.
bool IsQuiet();

}  // namespace talu::log
