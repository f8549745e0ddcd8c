/*
 * Tests ApplyPatch on patches made by the external tool and on patches assembled by hand. Offset,
 * Bzip, Build and Triple write the header integers, the compressed blocks and the control triples,
 * so each malformed case changes one field of an otherwise valid patch and must be refused.
 */
#include "updater/bspatch.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include "updater/test_support.h"

namespace talu::updater {
namespace {

using namespace talu::updater::testing;

std::string Offset(int64_t v) {
  std::string out(8, '\0');
  // The magnitude is computed as -(v + 1) + 1 in unsigned arithmetic, so INT64_MIN is never
  // negated as a signed value; the sign then goes into the top bit of byte 7.
  uint64_t m = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((m >> (8 * i)) & 0xFF);
  if (v < 0) out[7] = static_cast<char>(out[7] | 0x80);
  return out;
}

std::string Bzip(const std::string& data) {
  // Room for bzip2's worst-case growth of about one percent plus 600 bytes; len then shrinks the
  // string to the real compressed size.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned len = out.size();
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), data.size(),
                                     9, 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

// A patch put together from its parts, so that each field can be made wrong.
std::string Build(const std::string& ctrl, const std::string& diff, const std::string& extra,
                  int64_t newSize, std::string magic = "BSDIFF40") {
  std::string c = Bzip(ctrl), d = Bzip(diff), e = Bzip(extra);
  // The header lengths are those of the compressed blocks, because ApplyPatch splits the body by
  // them.
  return magic + Offset(c.size()) + Offset(d.size()) + Offset(newSize) + c + d + e;
}

std::string Triple(int64_t x, int64_t y, int64_t z) {
  return Offset(x) + Offset(y) + Offset(z);
}

TEST(Bspatch, PatchesOfTheToolApply) {
  TempDir dir;
  const std::string oldBytes = FakeExecutable(1), newBytes = FakeExecutable(2, 210000);
  WriteFile(dir / "old", oldBytes);
  WriteFile(dir / "new", newBytes);
  auto out = ApplyPatch(oldBytes, MakePatch(dir / "old", dir / "new"));
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_TRUE(*out == newBytes);
  // From and to a one-byte file (the tool cannot read or write an empty one).
  WriteFile(dir / "tiny", "x");
  auto grown = ApplyPatch("x", MakePatch(dir / "tiny", dir / "new"));
  ASSERT_TRUE(grown);
  EXPECT_TRUE(*grown == newBytes);
  auto shrunk = ApplyPatch(oldBytes, MakePatch(dir / "old", dir / "tiny"));
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(*shrunk, "x");
}

TEST(Bspatch, MalformedPatchesAreRefused) {
  const std::string old = "abcdefgh";
  // "xbcdefghXY": diff adds to the old bytes, extra is copied, seek moves in the old file.
  const std::string good = Build(Triple(8, 2, 0), std::string("\x17\0\0\0\0\0\0\0", 8), "XY", 10);
  // Only the first diff byte is nonzero, so only the first letter changes; the two extra bytes
  // follow the eight patched ones.
  ASSERT_EQ(ApplyPatch(old, good).value_or("?"), "xbcdefghXY");
  std::string truncated = good.substr(0, good.size() - 5);
  std::string withTrailing = good + "junk";
  std::string hugeCtrl = good;
  // Bytes 8 to 15 hold the control-block length, and 2^40 lies far past the body.
  hugeCtrl.replace(8, 8, Offset(int64_t{1} << 40));

  struct Case {
    const char* name;
    std::string patch;
  };
  // Each case breaks one rule. In "seek overflow" the first seek adds INT64_MAX to an old position
  // of 1. "huge new size" passes the header checks but not the 1 MiB cap given below. "diff block
  // with unused bytes" leaves one byte for Finish to find.
  const Case cases[] = {
      {"bad magic", Build(Triple(8, 2, 0), std::string(8, '\0'), "XY", 10, "BSDIFF39")},
      {"shorter than a header", "BSDIFF40"},
      {"negative new size", Build(Triple(8, 2, 0), std::string(8, '\0'), "XY", -10)},
      {"huge new size", Build("", "", "", int64_t{1} << 62)},
      {"control block longer than the patch", hugeCtrl},
      {"negative diff length", Build(Triple(-1, 2, 0), "", "XY", 10)},
      {"negative extra length", Build(Triple(8, -2, 0), std::string(8, '\0'), "", 10)},
      {"diff past the new file", Build(Triple(11, 0, 0), std::string(11, '\0'), "", 10)},
      {"extra past the new file", Build(Triple(8, 3, 0), std::string(8, '\0'), "XYZ", 10)},
      {"seek overflow", Build(Triple(1, 0, INT64_MAX) + Triple(1, 0, INT64_MAX) + Triple(8, 0, 0),
                              std::string(10, '\0'), "", 10)},
      {"control block too short",
       Build(Triple(8, 2, 0).substr(0, 20), std::string(8, '\0'), "XY", 10)},
      {"diff block too short", Build(Triple(8, 2, 0), std::string(5, '\0'), "XY", 10)},
      {"extra block too short", Build(Triple(8, 2, 0), std::string(8, '\0'), "X", 10)},
      {"control block with unused entries",
       Build(Triple(8, 2, 0) + Triple(0, 0, 0), std::string(8, '\0'), "XY", 10)},
      {"diff block with unused bytes", Build(Triple(8, 2, 0), std::string(9, '\0'), "XY", 10)},
      {"truncated compressed data", truncated},
      {"bytes after the last stream", withTrailing},
      {"garbage instead of bzip2",
       "BSDIFF40" + Offset(4) + Offset(4) + Offset(10) + "abcdefghijkl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 1 MiB cap refuses cases that claim a huge file before the file is allocated.
    auto out = ApplyPatch(old, c.patch, 1 << 20);
    EXPECT_FALSE(out) << "applied: " << out.value_or("");
  }
}

TEST(Bspatch, OldBytesOutsideTheOldFileCountAsZero) {
  // Seek before the start of the old file: the diff bytes are taken as they are.
  auto out = ApplyPatch("abcd", Build(Triple(0, 0, -2) + Triple(4, 0, 0), "\1\1\1\1", "", 4));
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, std::string("\1\1") + "bc");
}

}  // namespace
}  // namespace talu::updater
