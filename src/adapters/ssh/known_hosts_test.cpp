// Known-hosts lines: host patterns, hashed names, markers, fingerprints.
#include "adapters/ssh/known_hosts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace talu::ssh {
namespace {

constexpr const char* kKeyA =
    "AAAAC3NzaC1lZDI1NTE5AAAAIC8fxVyU18tgrB1rJPOGmYkuITX8bE0BBnlgHX46ibpI";
constexpr const char* kKeyB =
    "AAAAC3NzaC1lZDI1NTE5AAAAIB8fxVyU18tgrB1rJPOGmYkuITX8bE0BBnlgHX46ibpI";

TEST(KnownHosts, PatternsMatchLikeOpenSsh) {
  struct Case {
    const char* patterns;
    const char* name;
    bool match;
  } cases[] = {
      {"db.example.com", "db.example.com", true},
      {"DB.Example.com", "db.example.com", true},
      {"other.com,db.example.com", "db.example.com", true},
      {"*.example.com", "db.example.com", true},
      {"db.example.co?", "db.example.com", true},
      {"*.example.com,!db.example.com", "db.example.com", false},
      {"[127.0.0.1]:2222", "[127.0.0.1]:2222", true},
      {"127.0.0.1", "[127.0.0.1]:2222", false},
      {"[127.0.0.1]:2222", "127.0.0.1", false},
      {"|1|MDEyMzQ1Njc4OWFiY2RlZmdoaWo=|kjl9J932vxVxCmU2IfKMefPFSKM=", "[127.0.0.1]:2222", true},
      {"|1|MDEyMzQ1Njc4OWFiY2RlZmdoaWo=|4z+gmp2AQkw2OuTUQAKgnejuTCo=", "db.example.com", true},
      {"|1|MDEyMzQ1Njc4OWFiY2RlZmdoaWo=|4z+gmp2AQkw2OuTUQAKgnejuTCo=", "db.example.org", false},
      {"|1|not base64|x", "db.example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostPatternsMatch(c.patterns, c.name), c.match) << c.patterns << " / " << c.name;
  }
  EXPECT_EQ(KnownHostName("DB.example.com", "22"), "db.example.com");
  EXPECT_EQ(KnownHostName("127.0.0.1", "2222"), "[127.0.0.1]:2222");
}

TEST(KnownHosts, FingerprintIsOpenSshs) {
  // As `ssh-keygen -l` prints it for the same key.
  EXPECT_EQ(Fingerprint(kKeyA), "SHA256:vdQMqG25e3J+N6GEEENFZ9FO+KhO2CdOwTWlq6l4+/g");
  EXPECT_EQ(Fingerprint("%%%"), "(unreadable key)");
}

TEST(KnownHosts, VerdictsAcrossFilesWithFileAndLine) {
  char tmpl[] = "/tmp/talu-kh-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  std::string ours =
      write("ours", "# comment\n\nother.com ssh-ed25519 " + std::string(kKeyA) + "\n");
  std::string user =
      write("user", "@cert-authority *.example.com ssh-ed25519 " + std::string(kKeyB) +
                        "\nbad line\n*.example.com ssh-ed25519 " + kKeyB + " me@host\n");
  std::string revoked = write("revoked", std::string("@revoked * ssh-ed25519 ") + kKeyA + "\n");
  HostKey a{"ssh-ed25519", kKeyA};
  HostKey b{"ssh-ed25519", kKeyB};
  EXPECT_EQ(CheckHostKey({ours, user}, "db.example.com", b).verdict, HostKeyVerdict::kKnown);
  EXPECT_EQ(CheckHostKey({ours, user}, "db.example.org", a).verdict, HostKeyVerdict::kUnknown);
  EXPECT_EQ(CheckHostKey({ours, (dir / "absent").string()}, "x", a).verdict,
            HostKeyVerdict::kUnknown);
  auto changed = CheckHostKey({ours, user}, "db.example.com", a);
  EXPECT_EQ(changed.verdict, HostKeyVerdict::kChanged);
  EXPECT_EQ(changed.file, user);
  EXPECT_EQ(changed.line, 3);
  EXPECT_EQ(changed.recorded.base64, kKeyB);
  auto other = CheckHostKey({ours}, "other.com", HostKey{"ssh-rsa", "AAAA"});
  EXPECT_EQ(other.verdict, HostKeyVerdict::kChanged);
  EXPECT_EQ(other.line, 3);
  EXPECT_EQ(CheckHostKey({ours, revoked}, "other.com", a).verdict, HostKeyVerdict::kRevoked);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talu::ssh
