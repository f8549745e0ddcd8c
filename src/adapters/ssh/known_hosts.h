// Host keys in OpenSSH known-hosts files: which files list a server, with which key, where.
//
// Lines have the form [marker] patterns keytype base64 [comment]. Patterns are comma separated
// host names ("host" for port 22, "[host]:port" otherwise) with the wildcards '*' and '?' and
// negation by a leading '!', or one hashed name "|1|salt|hash" (HMAC-SHA1 of the name keyed by
// the salt, both in base64). "@revoked" marks a key that is never accepted; "@cert-authority"
// lines name certificate authorities, which the tunnel does not use, and are skipped.
#pragma once

#include <string>
#include <vector>

namespace talu::ssh {

struct HostKey {
  std::string type;    // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::string base64;  // the public key blob in base64
};

enum class HostKeyVerdict {
  kKnown,    // some line lists the host with exactly this key
  kUnknown,  // no line lists the host
  kChanged,  // the host is listed, but with other keys only
  kRevoked,  // the key is marked "@revoked"
};

struct HostKeyCheck {
  HostKeyVerdict verdict = HostKeyVerdict::kUnknown;
  // For kChanged and kRevoked: the line that decided, and for kChanged the key it records.
  std::string file;
  int line = 0;
  HostKey recorded;
};

// The name under which a server is listed: "host" for port 22, "[host]:port" otherwise.
std::string KnownHostName(const std::string& host, const std::string& port);

// Looks the server up in the files, in order; a file that cannot be read lists nothing.
HostKeyCheck CheckHostKey(const std::vector<std::string>& files, const std::string& knownHostName,
                          const HostKey& offered);

// The fingerprint OpenSSH shows: "SHA256:" and the unpadded base64 of the blob's SHA-256;
// "(unreadable key)" for a blob that is not base64.
std::string Fingerprint(const std::string& base64);

// True when a pattern list of a known-hosts line matches the name (exposed for tests).
bool HostPatternsMatch(const std::string& patterns, const std::string& knownHostName);

}  // namespace talu::ssh
