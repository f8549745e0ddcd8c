/*
 * Keeps connection secrets in the desktop Secret Service through libsecret's synchronous calls,
 * each secret found by two string attributes, the connection id and the field name. Get, Set and
 * Delete share one schema and turn any GError into an Error through takeError, which also frees
 * it. ProbeSecretService only checks that a session can be opened.
 */
#include "repos/secret_service_store.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

namespace talu {
namespace {

const SecretSchema* schema() {
  // Built once on first use and kept for the life of the process, because every call passes its
  // address.
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "dev.talu.ConnectionSecret";
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"connection_id", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"field", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// Takes ownership of a GError and turns it into an Error with the service's wording.
Error takeError(GError* err) {
  Error e(fmt::format("secret service: {}", err && err->message ? err->message : "unknown error"));
  // Freed here so callers never free the GError themselves; a null error or message gives "unknown
  // error".
  if (err) g_error_free(err);
  return e;
}

}  // namespace

Status ProbeSecretService() {
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!service) return std::unexpected(takeError(err));
  // The service object is released at once, since only reaching it matters here.
  g_object_unref(service);
  return Ok();
}

Result<std::optional<std::string>> SecretServiceStore::Get(const std::string& connectionId,
                                                           std::string_view key) {
  // Copied into a std::string for a NUL-terminated c_str, which a string_view does not guarantee.
  std::string field(key);
  GError* err = nullptr;
  gchar* secret =
      secret_password_lookup_sync(schema(), nullptr, &err, "connection_id", connectionId.c_str(),
                                  "field", field.c_str(), nullptr);
  if (err) {
    // A secret returned alongside an error is freed before the error is returned.
    if (secret) secret_password_free(secret);
    return std::unexpected(takeError(err));
  }
  // No error and no secret means nothing is stored for this pair.
  if (!secret) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);  // wipes the service's copy
  return out;
}

Status SecretServiceStore::Set(const std::string& connectionId, std::string_view key,
                               const std::string& secret) {
  std::string field(key);
  std::string label = fmt::format("Talu connection {} ({})", connectionId, field);
  GError* err = nullptr;
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &err,
      "connection_id", connectionId.c_str(), "field", field.c_str(), nullptr);
  // A false result with no GError still fails, and is reported as "unknown error".
  if (!stored || err) return std::unexpected(takeError(err));
  return Ok();
}

Status SecretServiceStore::Delete(const std::string& connectionId, std::string_view key) {
  std::string field(key);
  GError* err = nullptr;
  // The boolean result is ignored, so only the error decides failure.
  secret_password_clear_sync(schema(), nullptr, &err, "connection_id", connectionId.c_str(),
                             "field", field.c_str(), nullptr);
  if (err) return std::unexpected(takeError(err));
  return Ok();  // false without an error means there was nothing to remove
}

}  // namespace talu
