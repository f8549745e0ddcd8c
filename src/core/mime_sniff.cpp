/*
 * Classifies a resource by its first bytes. DetectContentType cuts the input to kSniffLength and
 * tries the signature tables in a fixed order: text, images, media, then the MP4 and WebM checks,
 * then archives. It returns the type of the first match. A signature is a byte pattern compared
 * under a mask, optionally after leading whitespace and optionally followed by a tag-ending byte.
 * Input that no signature claims is octet-stream if any byte is a binary data byte, and text/plain
 * otherwise.
 */
#include "core/mime_sniff.h"

#include <cstdint>

namespace talu::mime {
namespace {

enum class Lead { kExact, kSkipWhitespace };
enum class Tail { kNone, kTagTerminating };  // a space or ">" must follow the pattern

// An input byte matches when the input byte AND the mask byte equals the pattern byte. A zero mask
// byte therefore accepts any input byte, and the pattern byte at that position must be zero.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // same length as pattern; 0xDF folds ASCII letters to upper case
  Lead lead;
  Tail tail;
  std::string_view type;
};

using namespace std::string_view_literals;

// Scriptable types, then the remaining types of text.
constexpr Signature kTextSignatures[] = {
    {"<!DOCTYPE HTML", "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF",
     Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<HTML", "\xFF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<HEAD", "\xFF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<SCRIPT", "\xFF\xDF\xDF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating,
     "text/html"},
    {"<IFRAME", "\xFF\xDF\xDF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating,
     "text/html"},
    {"<H1", "\xFF\xDF\xFF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<DIV", "\xFF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<FONT", "\xFF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<TABLE", "\xFF\xDF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating,
     "text/html"},
    {"<A", "\xFF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<STYLE", "\xFF\xDF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating,
     "text/html"},
    {"<TITLE", "\xFF\xDF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating,
     "text/html"},
    {"<B", "\xFF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<BODY", "\xFF\xDF\xDF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<BR", "\xFF\xDF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<P", "\xFF\xDF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<!--", "\xFF\xFF\xFF\xFF", Lead::kSkipWhitespace, Tail::kTagTerminating, "text/html"},
    {"<?xml", "\xFF\xFF\xFF\xFF\xFF", Lead::kSkipWhitespace, Tail::kNone, "text/xml"},
    {"%PDF-", "\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "application/pdf"},
    {"%!PS-Adobe-", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone,
     "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, Lead::kExact, Tail::kNone, "text/plain"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, Lead::kExact, Tail::kNone, "text/plain"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, Lead::kExact, Tail::kNone, "text/plain"},
};

// Tried only when no text signature matched. Within each table, the first matching entry wins.
constexpr Signature kImageSignatures[] = {
    {"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "image/x-icon"},
    {"BM", "\xFF\xFF", Lead::kExact, Tail::kNone, "image/bmp"},
    {"GIF87a", "\xFF\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "image/gif"},
    {"GIF89a", "\xFF\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     Lead::kExact, Tail::kNone, "image/webp"},
    {"\x89PNG\r\n\x1A\n", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone,
     "image/png"},
    {"\xFF\xD8\xFF", "\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "image/jpeg"},
};

// MP4 and WebM have algorithms of their own (IsMp4, IsWebm), tried after these.
constexpr Signature kMediaSignatures[] = {
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Lead::kExact, Tail::kNone, "audio/aiff"},
    {"ID3", "\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "audio/mpeg"},
    {"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone,
     "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Lead::kExact, Tail::kNone, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     Lead::kExact, Tail::kNone, "audio/wave"},
};

constexpr Signature kArchiveSignatures[] = {
    {"\x1F\x8B\x08", "\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "application/x-gzip"},
    {"PK\x03\x04", "\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone, "application/zip"},
    {"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF", Lead::kExact, Tail::kNone,
     "application/x-rar-compressed"},
};

// Matches indexes the mask by pattern position, so this compile-time check keeps every mask as
// long as its pattern.
template <size_t N>
constexpr bool MasksFit(const Signature (&table)[N]) {
  for (const auto& s : table)
    if (s.pattern.size() != s.mask.size()) return false;
  return true;
}
static_assert(MasksFit(kTextSignatures) && MasksFit(kImageSignatures) &&
              MasksFit(kMediaSignatures) && MasksFit(kArchiveSignatures));

bool IsWhitespace(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Tab, line feed, form feed, carriage return and escape are not on this list, so text containing
// them stays text/plain. Bytes of 0x7F and above are not on it either, so UTF-8 text stays
// text/plain.
bool IsBinaryDataByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// Example: "  <html>" skips two bytes, masks "html" to upper case to match "<HTML", and then finds
// ">" as the tag-ending byte.
bool Matches(const Signature& s, std::string_view in) {
  size_t at = 0;
  if (s.lead == Lead::kSkipWhitespace)
    while (at < in.size() && IsWhitespace(static_cast<unsigned char>(in[at]))) ++at;
  // at never exceeds in.size(), so this subtraction cannot wrap; a header shorter than the pattern
  // does not match.
  if (in.size() - at < s.pattern.size()) return false;
  for (size_t i = 0; i < s.pattern.size(); ++i) {
    auto b = static_cast<unsigned char>(in[at + i]) & static_cast<unsigned char>(s.mask[i]);
    if (b != static_cast<unsigned char>(s.pattern[i])) return false;
  }
  if (s.tail == Tail::kNone) return true;
  size_t next = at + s.pattern.size();
  // The tag-ending byte must be present; "<html" with nothing after it does not match.
  return next < in.size() && (in[next] == ' ' || in[next] == '>');
}

uint32_t BigEndian32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool IsMp4(std::string_view in) {
  // The first box's size, read from the first four bytes, must fit in the header and be a multiple
  // of four. A size of 0 passes, which leaves only the brand at offset 8 to check.
  if (in.size() < 12) return false;
  uint32_t boxSize = BigEndian32(in, 0);
  if (in.size() < boxSize || boxSize % 4 != 0) return false;
  if (in.substr(4, 4) != "ftyp") return false;
  // Brands after offset 16 are scanned in four-byte steps up to the box end. Example: a 20-byte
  // box with "isom" at offset 8 and "mp41" at offset 16 matches on the second check.
  if (in.substr(8, 3) == "mp4") return true;
  for (size_t read = 16; read < boxSize; read += 4)
    if (in.substr(read, 3) == "mp4") return true;
  return false;
}

// An EBML document whose DocType element (0x42 0x82) says "webm".
bool IsWebm(std::string_view in) {
  // The DocType marker is searched for only at positions 4 to 37.
  if (in.size() < 4 || in.substr(0, 4) != "\x1A\x45\xDF\xA3") return false;
  for (size_t iter = 4; iter < in.size() && iter < 38; ++iter) {
    if (in.substr(iter, 2) != "\x42\x82") continue;
    iter += 2;
    if (iter >= in.size()) break;
    // The length is a variable-size integer: its size is one more than the number of leading
    // zero bits of its first byte.
    size_t numberSize = 1;
    // Counts the length's size from the top bit downward, stopping at 8 or at the end of the
    // input. Example: a first byte of 0x84 has its top bit set, so the size is 1.
    for (unsigned mask = 0x80; numberSize < 8 && numberSize < in.size() - iter &&
                               (static_cast<unsigned char>(in[iter]) & mask) == 0;
         mask >>= 1)
      ++numberSize;
    iter += numberSize;
    // The first marker found decides the result, whether or not "webm" follows.
    if (iter + 4 < in.size()) return in.substr(iter, 4) == "webm";
    break;
  }
  return false;
}

template <size_t N>
const Signature* FirstMatch(const Signature (&table)[N], std::string_view header) {
  for (const auto& s : table)
    if (Matches(s, header)) return &s;
  return nullptr;
}

}  // namespace

// The text signatures come first, so input matching a text signature is never tested against the
// binary formats.
std::string_view DetectContentType(std::string_view header) {
  // The final binary-byte scan also sees only this prefix; a shorter header is kept whole.
  header = header.substr(0, kSniffLength);
  if (auto* s = FirstMatch(kTextSignatures, header)) return s->type;
  if (auto* s = FirstMatch(kImageSignatures, header)) return s->type;
  if (auto* s = FirstMatch(kMediaSignatures, header)) return s->type;
  if (IsMp4(header)) return "video/mp4";
  if (IsWebm(header)) return "video/webm";
  if (auto* s = FirstMatch(kArchiveSignatures, header)) return s->type;
  // A single binary data byte makes the input octet-stream; an empty header is text/plain.
  for (char c : header)
    if (IsBinaryDataByte(static_cast<unsigned char>(c))) return kOctetStream;
  return "text/plain";
}

}  // namespace talu::mime
