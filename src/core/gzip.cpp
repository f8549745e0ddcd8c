/*
 * Inflates gzip input into a string through a 64 KiB output buffer, one member after another, and
 * turns truncated or invalid input into an error text. Every path after a successful start ends
 * the zlib stream.
 */
#include "core/gzip.h"

#include <zlib.h>

namespace talu::gzip {

Result<std::string> Decompress(std::string_view compressed) {
  z_stream zs{};
  // 16 + MAX_WBITS: expect a gzip header and trailer rather than a raw zlib stream.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Fail("gzip: cannot start decompression");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char chunk[65536];
  int rc = Z_OK;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      // Input left over after a member's end starts another member; the reset keeps the gzip
      // setting.
      inflateReset(&zs);  // another member follows
      continue;
    }
    // All input used up without a stream end means truncated data; empty input lands here on the
    // first call.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      inflateEnd(&zs);
      return Fail("gzip: unexpected EOF");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string why = zs.msg ? zs.msg : "invalid data";
      inflateEnd(&zs);
      return Fail("gzip: {}", why);
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace talu::gzip
