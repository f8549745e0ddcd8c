// Serving the embedded web client to the web view: the custom scheme's request handler, which
// answers files of the "frontend" folder of the embedded file tree, and the content types it
// sends with them.
//
// The context is made on the main thread; requests are answered there too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace talu::shell::desktop {

// The content type of an embedded file, by its extension.
std::string_view ContentTypeForPath(std::string_view path);

// The path inside the client's folder that an address path (percent-decoded, leading "/")
// names: "/" is the page itself. Nothing for paths that climb out of the folder.
std::optional<std::string> ClientFileForPath(std::string_view path);

// The web context of the desktop window's views, made on first use: ephemeral, with the scheme
// registered as secure and CORS-enabled so that the page's module scripts load from it.
WebKitWebContext* PageContext();

}  // namespace talu::shell::desktop
