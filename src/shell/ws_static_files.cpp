/*
 * Looks up the web client's files for a decoded request path. Find rejects paths holding a NUL
 * byte, cleans the rest with WsRouter::CleanPath, maps a folder path to its index.html, reads that
 * name from the embedded tree and pairs the data with the content type that ContentTypeFor picks
 * from the extension.
 */
#include "shell/ws_static_files.h"

#include <array>
#include <string>
#include <utility>

#include "core/ascii.h"
#include "shell/ws_router.h"

namespace talu::shell {
namespace {

// Keys are matched whole against the lowercased extension with its dot, so ".tar.gz" files take
// ".gz" and fall back to application/octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".json5", "text/plain; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
}};

}  // namespace

std::string_view WsStaticFiles::ContentTypeFor(std::string_view name) {
  auto slash = name.rfind('/');
  auto dot = name.rfind('.');
  // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // Lowercasing makes "LOGO.PNG" match ".png" and get image/png.
  std::string ext = ascii::ToLower(name.substr(dot));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

std::optional<StaticFile> WsStaticFiles::Find(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string clean = WsRouter::CleanPath(path);
  // CleanPath always returns a rooted path, so dropping the first character is safe: "/" gives "",
  // "/docs/" gives "docs/", "/a/../b" gives "b".
  std::string name = clean.substr(1);  // relative to the root of the tree
  if (name.empty() || name.ends_with('/')) name += "index.html";
  auto data = files_.Read(name);
  if (!data) return std::nullopt;
  return StaticFile{*data, ContentTypeFor(name)};
}

}  // namespace talu::shell
