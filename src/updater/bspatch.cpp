/*
 * Rebuilds a new file from an old one and a bsdiff 4 patch. ApplyPatch checks the 32-byte header,
 * splits the body into control, diff and extra blocks, and opens one Block, a bzip2 stream, on
 * each. It then walks the control triples: each adds diff bytes to old bytes, copies extra bytes
 * and moves the old-file position. The Blocks are read only as the triples ask, and Finish
 * afterwards demands that every stream was used up exactly.
 */
#include "updater/bspatch.h"

#include <bzlib.h>

#include <algorithm>
#include <limits>

namespace talu::updater {
namespace {

constexpr std::string_view kMagic = "BSDIFF40";
constexpr size_t kHeaderSize = 32;
// Seek positions in the old file stay far from the edges of int64, so that adding a length
// to them cannot overflow.
constexpr int64_t kMaxOldPosition = int64_t{1} << 62;

// The sign-and-magnitude little-endian integers of the format.
int64_t ReadOffset(const unsigned char* p) {
  // Byte 7 holds the sign in its top bit and the highest magnitude bits below it, with bytes 6
  // down to 0 following; for example 05 00 00 00 00 00 00 80 reads as -5.
  uint64_t y = p[7] & 0x7F;
  for (int i = 6; i >= 0; --i) y = y * 256 + p[i];
  int64_t v = static_cast<int64_t>(y);
  return (p[7] & 0x80) ? -v : v;
}

// One bzip2 stream over exactly its block of the patch.
class Block {
 public:
  Block(std::string_view name, std::string_view data) : name_(name) {
    initialised_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    s_.next_in = const_cast<char*>(data.data());
    s_.avail_in = static_cast<unsigned>(data.size());
  }
  ~Block() {
    if (initialised_) BZ2_bzDecompressEnd(&s_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // Exactly `n` decompressed bytes into `out`.
  Status Read(char* out, size_t n) {
    if (!initialised_) return Fail("patch: cannot start decompressing the {} block", name_);
    while (n > 0) {
      if (ended_) return Fail("patch: the {} block is too short", name_);
      // avail_out is unsigned, so a request over 1 GiB is served in several rounds.
      unsigned chunk = static_cast<unsigned>(std::min<size_t>(n, 1u << 30));
      s_.next_out = out;
      s_.avail_out = chunk;
      unsigned inBefore = s_.avail_in;
      int rc = BZ2_bzDecompress(&s_);
      size_t produced = chunk - s_.avail_out;
      out += produced;
      n -= produced;
      if (rc == BZ_STREAM_END) {
        ended_ = true;
      } else if (rc != BZ_OK) {
        return Fail("patch: the {} block is corrupt", name_);
      } else if (produced == 0 && s_.avail_in == inBefore) {
        return Fail("patch: the {} block is truncated", name_);
      }
    }
    return Ok();
  }

  // The stream ends here, and so does its block.
  Status Finish() {
    if (!ended_) {
      // Asking for one more byte separates a stream that ends here (BZ_STREAM_END, the byte left
      // unwritten) from one with data left.
      char c;
      s_.next_out = &c;
      s_.avail_out = 1;
      int rc = BZ2_bzDecompress(&s_);
      if (rc != BZ_STREAM_END || s_.avail_out == 0)
        return Fail("patch: the {} block holds more data than the patch uses", name_);
      ended_ = true;
    }
    // Leftover input is compressed bytes after the stream's end; for the extra block this catches
    // anything trailing the patch.
    if (s_.avail_in != 0) return Fail("patch: the {} block has bytes after its end", name_);
    return Ok();
  }

 private:
  std::string_view name_;
  bz_stream s_{};
  bool initialised_ = false;
  bool ended_ = false;
};

}  // namespace

Result<std::string> ApplyPatch(std::string_view oldBytes, std::string_view patch,
                               int64_t maxNewSize) {
  if (patch.size() < kHeaderSize || !patch.starts_with(kMagic))
    return Fail("patch: not a bsdiff 4 patch");
  const auto* header = reinterpret_cast<const unsigned char*>(patch.data());
  int64_t ctrlLen = ReadOffset(header + 8);
  int64_t diffLen = ReadOffset(header + 16);
  int64_t newSize = ReadOffset(header + 24);
  const int64_t bodySize = static_cast<int64_t>(patch.size() - kHeaderSize);
  if (ctrlLen < 0 || diffLen < 0 || newSize < 0) return Fail("patch: a length is negative");
  if (newSize > maxNewSize) return Fail("patch: the new file would be too large");
  // Subtracting rather than adding keeps the check free of overflow. Example: a 100-byte patch has
  // a 68-byte body, so ctrlLen 40 with diffLen 30 fails because 30 > 28.
  if (ctrlLen > bodySize || diffLen > bodySize - ctrlLen)
    return Fail("patch: the blocks are longer than the patch");

  Block ctrl("control", patch.substr(kHeaderSize, ctrlLen));
  Block diff("diff", patch.substr(kHeaderSize + ctrlLen, diffLen));
  // The extra block is whatever follows the other two, so its end is the end of the patch.
  Block extra("extra", patch.substr(kHeaderSize + ctrlLen + diffLen));

  std::string out(static_cast<size_t>(newSize), '\0');
  const int64_t oldSize = static_cast<int64_t>(oldBytes.size());
  int64_t newPos = 0, oldPos = 0;
  while (newPos < newSize) {
    unsigned char triple[24];
    if (auto ok = ctrl.Read(reinterpret_cast<char*>(triple), sizeof triple); !ok)
      return Fail(ok.error());
    const int64_t add = ReadOffset(triple), copy = ReadOffset(triple + 8),
                  seek = ReadOffset(triple + 16);
    if (add < 0 || copy < 0) return Fail("patch: a control entry has a negative length");
    // Both length checks compare against the room left, newSize - newPos, so no sum can overflow
    // and the triples must fill the file exactly.
    if (add > newSize - newPos) return Fail("patch: a control entry writes past the new file");

    // The diff bytes are added to the old bytes at the same offset; old bytes outside the old
    // file count as zero.
    char* dst = out.data() + newPos;
    if (auto ok = diff.Read(dst, static_cast<size_t>(add)); !ok) return Fail(ok.error());
    // from and to bound the part of [oldPos, oldPos + add) that lies inside the old file. Example:
    // oldSize 4, oldPos -2, add 4 gives from 2 and to 4, so only dst[2] and dst[3] get old[0] and
    // old[1] added.
    const int64_t from = std::clamp<int64_t>(-oldPos, 0, add);
    const int64_t to = std::clamp<int64_t>(oldSize - oldPos, 0, add);
    if (from < to) {
      const char* src = oldBytes.data() + (oldPos + from);
      for (int64_t i = 0; i < to - from; ++i)
        dst[from + i] = static_cast<char>(dst[from + i] + src[i]);
    }
    newPos += add;
    oldPos += add;

    if (copy > newSize - newPos) return Fail("patch: a control entry writes past the new file");
    if (auto ok = extra.Read(out.data() + newPos, static_cast<size_t>(copy)); !ok)
      return Fail(ok.error());
    newPos += copy;
    if (__builtin_add_overflow(oldPos, seek, &oldPos) || oldPos > kMaxOldPosition ||
        oldPos < -kMaxOldPosition)
      return Fail("patch: a control entry seeks out of range");
  }
  // Runs after the loop, so streams holding unused triples or bytes are refused even when the new
  // file came out complete.
  for (Block* b : {&ctrl, &diff, &extra})
    if (auto ok = b->Finish(); !ok) return Fail(ok.error());
  return out;
}

}  // namespace talu::updater
