// Helpers of the updater's tests: a temporary folder, files, and signatures and patches made
// with Debian's minisign and bsdiff, as a release pipeline makes them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace talu::updater::testing {

inline const std::string kTestData = TALU_UPDATER_TESTDATA;
inline const std::string kTestSecretKey = kTestData + "/test_update_key.key";

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string TestPublicKey() {
  return ReadFile(kTestData + "/test_update_key.pub");
}

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/talu-updater-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The signature file of `file` made by the minisign tool.
inline std::string SignFile(const std::string& file, const std::string& trustedComment,
                            bool legacy = false, const std::string& secretKey = kTestSecretKey) {
  std::string sig = file + ".sig-tmp";
  std::string cmd = "minisign -S -q " + std::string(legacy ? "-l " : "") + "-s " +
                    Quote(secretKey) + " -m " + Quote(file) + " -x " + Quote(sig) + " -t " +
                    Quote(trustedComment) + " </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string text = ReadFile(sig);
  std::filesystem::remove(sig);
  return text;
}

// A bsdiff patch from `oldFile` to `newFile`.
inline std::string MakePatch(const std::string& oldFile, const std::string& newFile) {
  std::string patch = newFile + ".patch-tmp";
  std::string cmd =
      "bsdiff " + Quote(oldFile) + " " + Quote(newFile) + " " + Quote(patch) + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string bytes = ReadFile(patch);
  std::filesystem::remove(patch);
  return bytes;
}

// Some bytes that look a little like an executable and differ in places between versions.
inline std::string FakeExecutable(int version, size_t size = 200000) {
  std::string out(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    out[i] = static_cast<char>((i % 97 == 0) ? version : (x >> 16) & 0xFF);
  }
  return out;
}

}  // namespace talu::updater::testing
