/*
 * Checks Decompress against data made by the local Compress helper, which writes one gzip member
 * with zlib in a single call: round trips, concatenated members, and the failures for foreign, cut
 * and empty input.
 */
#include "core/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace talu::gzip {
namespace {

std::string Compress(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from deflateBound with extra room, so one Z_FINISH call finishes the
  // stream and total_out gives the length.
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(GzipTest, RoundTripsAndJoinsMembers) {
  std::string big(300000, 'x');
  EXPECT_EQ(Decompress(Compress(big)).value(), big);
  EXPECT_EQ(Decompress(Compress("ab") + Compress("cd")).value(), "abcd");
  EXPECT_EQ(Decompress(Compress("")).value(), "");
}

TEST(GzipTest, BadDataIsAnError) {
  EXPECT_FALSE(Decompress("not gzip at all"));
  auto whole = Compress(std::string(1000, 'y'));
  // Half a stream is consumed entirely without reaching its end, which Decompress reports as
  // unexpected EOF.
  auto cut = Decompress(whole.substr(0, whole.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Message(), "gzip: unexpected EOF");
  EXPECT_FALSE(Decompress(""));
}

}  // namespace
}  // namespace talu::gzip
