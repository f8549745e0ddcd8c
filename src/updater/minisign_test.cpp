/*
 * Tests the minisign reader against signature files made by the minisign tool itself. Each case
 * pairs a signature text, sometimes with one line replaced or cut, with the signed bytes, and
 * expects acceptance or refusal from parsing followed by verification. Further tests feed a file
 * to the streaming verifier in pieces and parse public keys in both forms.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/test_support.h"

namespace talu::updater::minisign {
namespace {

using namespace talu::updater::testing;

// Rebuilds `text` line by line with the zero-based line `index` swapped for `line`. Every output
// line ends in "\n", so a text without a final line feed gains one.
std::string ReplaceLine(const std::string& text, int index, const std::string& line) {
  std::istringstream in(text);
  std::string out, l;
  for (int i = 0; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
  return out;
}

std::string Line(const std::string& text, int index) {
  std::istringstream in(text);
  std::string l;
  for (int i = 0; std::getline(in, l) && i < index; ++i) {
  }
  return l;
}

TEST(Minisign, SignaturesOfTheToolAreCheckedAndEveryTamperingIsRefused) {
  TempDir dir;
  const std::string file = FakeExecutable(2, 5000);
  WriteFile(dir / "new", file);
  const std::string comment = "version=0.2.0 unique_id=abc os=linux arch=amd64";
  const std::string prehashed = SignFile(dir / "new", comment);
  // The -l flag makes the tool write the legacy kind of signature, so both kinds are checked
  // against the same file and comment.
  const std::string legacy = SignFile(dir / "new", comment, /*legacy=*/true);
  // A second key pair, made now, for the wrong-key case.
  ASSERT_EQ(std::system(("minisign -G -W -q -f -p " + (dir / "other.pub") + " -s " +
                         (dir / "other.key") + " </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
  // Signed with the second secret key, while every case is verified with the test public key, so
  // this signature must be refused.
  const std::string otherKey = SignFile(dir / "new", comment, false, dir / "other.key");
  std::string flipped = file;
  // Changes only the lowest bit of one byte inside the 5000-byte file, the smallest possible
  // tampering.
  flipped[1234] ^= 0x01;

  struct Case {
    const char* name;
    std::string signature;
    std::string file;
    bool ok;
  };
  const Case cases[] = {
      {"prehashed ED", prehashed, file, true},
      {"legacy Ed", legacy, file, true},
      {"carriage return before a line feed",
       ReplaceLine(prehashed, 2, "trusted comment: " + comment + "\r"), file, true},
      {"another key", otherKey, file, false},
      {"one flipped byte of the file (ED)", prehashed, flipped, false},
      {"one flipped byte of the file (Ed)", legacy, flipped, false},
      {"edited trusted comment", ReplaceLine(prehashed, 2, "trusted comment: version=9.9.9"), file,
       false},
      {"truncated signature line", ReplaceLine(prehashed, 1, Line(prehashed, 1).substr(0, 40)),
       file, false},
      {"garbage signature line", ReplaceLine(prehashed, 1, "not base64 at all!"), file, false},
      {"missing global signature", prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2)),
       file, false},
      {"no trusted comment line", ReplaceLine(prehashed, 2, "comment: x"), file, false},
      {"empty", "", file, false},
  };
  auto key = ParsePublicKey(TestPublicKey());
  ASSERT_TRUE(key) << key.error().Message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = ParseSignature(c.signature);
    // A parse failure becomes a failed Status, so a case fails the same way whether parsing or
    // verifying refuses it.
    Status verified = sig ? Verify(*key, *sig, c.file) : Status(std::unexpected(sig.error()));
    EXPECT_EQ(verified.has_value(), c.ok) << (verified ? "" : verified.error().Message());
    // Checked only for accepted cases; for the carriage-return case this shows that the trailing
    // "\r" is not part of the parsed comment.
    if (sig && c.ok) {
      EXPECT_EQ(sig->trustedComment, comment);
    }
  }
}

// Feeds 100000 bytes in 7777-byte pieces, so the last piece is 6676 bytes (substr clamps it). Both
// signature kinds must verify the same after streaming.
TEST(Minisign, FileVerifierAcceptsTheFileInPieces) {
  TempDir dir;
  const std::string file = FakeExecutable(3, 100000);
  WriteFile(dir / "new", file);
  for (bool legacy : {false, true}) {
    auto sig = ParseSignature(SignFile(dir / "new", "x=y", legacy));
    ASSERT_TRUE(sig);
    auto key = ParsePublicKey(TestPublicKey());
    ASSERT_TRUE(key);
    FileVerifier v(*sig);
    for (size_t at = 0; at < file.size(); at += 7777)
      v.Update(std::string_view(file).substr(at, 7777));
    EXPECT_TRUE(v.Finish(*key)) << legacy;
  }
}

TEST(Minisign, PublicKeysAreReadFromALineOrAFileAndGarbageIsRefused) {
  std::string file = TestPublicKey();
  EXPECT_TRUE(ParsePublicKey(file));
  EXPECT_TRUE(ParsePublicKey(Line(file, 1)));
  EXPECT_FALSE(ParsePublicKey(""));
  EXPECT_FALSE(ParsePublicKey("RWQ="));
  EXPECT_FALSE(ParsePublicKey(Line(file, 1).substr(0, 30)));
}

}  // namespace
}  // namespace talu::updater::minisign
