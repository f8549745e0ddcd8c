#include "shell/desktop/page_scheme.h"

#include <webkit2/webkit2.h>

#include <cctype>
#include <utility>

#include "core/ascii.h"
#include "core/embedded_fs.h"
#include "shell/desktop/desktop_window.h"

namespace talu::shell::desktop {
namespace {

constexpr std::pair<std::string_view, std::string_view> kContentTypes[] = {
    {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
    {".css", "text/css"},      {".json", "application/json"}, {".map", "application/json"},
    {".svg", "image/svg+xml"}, {".png", "image/png"},         {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},   {".gif", "image/gif"},         {".webp", "image/webp"},
    {".ico", "image/x-icon"},  {".woff", "font/woff"},        {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},      {".otf", "font/otf"},          {".wasm", "application/wasm"},
    {".txt", "text/plain"},    {".json5", "text/plain"},
};

void FailRequest(WebKitURISchemeRequest* request, const std::string& what) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void OnPageRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FailRequest(request, "bad address");
  const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  const std::string path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
  g_uri_unref(parsed);

  auto file = host == "desktop" ? ClientFileForPath(path) : std::nullopt;
  static const embedded::FS client = embedded::FS::Instance().Sub("frontend");
  auto data = file ? client.Read(*file) : std::nullopt;
  if (!data) return FailRequest(request, "not found: " + path);

  // The bytes live as long as the process, so the stream borrows them.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data->data(), static_cast<gssize>(data->size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(data->size()));
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(ContentTypeForPath(*file)).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::string_view ContentTypeForPath(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = ascii::ToLower(path.substr(dot));
    for (const auto& [e, type] : kContentTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> ClientFileForPath(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return std::string("index.html");
  // The tree holds exact names only, but a path with "." or ".." segments is refused outright
  // rather than trusted to find nothing.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto seg = path.substr(start, end - start);
    if (seg == "." || seg == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(path);
}

WebKitWebContext* PageContext() {
  static WebKitWebContext* const context = [] {
    // The client keeps nothing in the browser's storage (cookies, web storage, caches): its
    // state lives in the back end. So the context is ephemeral, and WebKit's processes start
    // without opening or creating databases and cache folders on disk; the smallest cache
    // model fits one local page that is never navigated away from.
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(c, kPageScheme, OnPageRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    return c;
  }();
  return context;
}

}  // namespace talu::shell::desktop
