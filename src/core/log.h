// The process-wide levelled logger.
//
// One logger per process, set up once at start by Init and then used from every thread.
// Records go to exactly one target: JSON lines in "talu.log" in a folder, human-readable
// text on standard error ("tty"), or JSON records shipped to a Seq log server (an address
// beginning with "http"). The threshold is info: debug records are never written. A fatal
// record is written, also shown on standard error when the log goes elsewhere, and then ends
// the process with status 1. "talu.log" is created writable by its owner only.
//
// Passwords and pass phrases must never be passed to the logger.
#pragma once

#include <fmt/format.h>

#include <source_location>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::log {

enum class Level { kDebug, kInfo, kWarning, kError, kFatal };

struct Options {
  std::string target;         // folder, "tty" or an "http..." address
  bool reportCaller = false;  // add "func" and "file" to every record
};

// Sets up the logger. Fails when the log file cannot be opened.
Status Init(const Options& options);

// Flushes and closes the log file, if one was opened; later records go to standard error.
void Close();

// True when records already appear on standard error (the "tty" target, or no logger set up).
bool WritesToStderr();

void Write(Level level, std::string_view message, const std::source_location& where);

[[noreturn]] void WriteFatal(std::string_view message, const std::source_location& where);

}  // namespace talu::log

#define TALU_LOG_AT(level, ...) \
  ::talu::log::Write(level, ::fmt::format(__VA_ARGS__), std::source_location::current())
#define LOG_DEBUG(...) TALU_LOG_AT(::talu::log::Level::kDebug, __VA_ARGS__)
#define LOG_INFO(...) TALU_LOG_AT(::talu::log::Level::kInfo, __VA_ARGS__)
#define LOG_WARN(...) TALU_LOG_AT(::talu::log::Level::kWarning, __VA_ARGS__)
#define LOG_ERROR(...) TALU_LOG_AT(::talu::log::Level::kError, __VA_ARGS__)
#define LOG_FATAL(...) \
  ::talu::log::WriteFatal(::fmt::format(__VA_ARGS__), std::source_location::current())
