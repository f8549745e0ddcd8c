// WsStaticFiles: the web client's files as the WebSocket server serves them, from the read-only
// file tree carried in the executable (rooted at the folder that holds "index.html").
//
// Immutable after construction; safe to use from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/embedded_fs.h"

namespace talu::shell {

struct StaticFile {
  std::string_view data;  // valid for the life of the process
  std::string_view contentType;
};

class WsStaticFiles {
 public:
  explicit WsStaticFiles(embedded::FS files) : files_(std::move(files)) {}

  // The file a decoded request path names: "index.html" for "/" (and for a folder path ending
  // in "/" that holds one), otherwise the file under that path; nothing when no file matches.
  // Paths are cleaned first, so ".." can never leave the tree.
  std::optional<StaticFile> Find(std::string_view path) const;

  // The content type for a file name, by its extension.
  static std::string_view ContentTypeFor(std::string_view name);

 private:
  embedded::FS files_;
};

}  // namespace talu::shell
