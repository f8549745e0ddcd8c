// The details of files dropped on the desktop window, as the page receives them in
// "SCFileDropped": the name, the path as the window reported it, the kind, size, modification
// time and permission text of each path that can be read; a path whose status cannot be read
// is logged and left out. Dropped files are never inspected for binary content.
//
// Stateless; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace talu::shell::desktop {

std::vector<FileInfo> DroppedFileInfos(const std::vector<std::string>& paths);

}  // namespace talu::shell::desktop
