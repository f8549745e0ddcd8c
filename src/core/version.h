// The version record carried in the executable, and the build's own settings.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace talu::version {

// The record as JSON text: version, unique_id, os, arch, platform.
std::string_view RecordJson();

// Parses the record on every call; a parse failure is logged and yields what was parsed.
std::map<std::string, std::string> GetVersion();

std::string_view GitCommit();
std::string_view BuildDate();
std::string_view DefaultUpdateURL();
std::string_view FeedbackURL();
// The operating system's name as the back end reports it to the client.
std::string_view OperatingSystem();

}  // namespace talu::version
