/*
 * Table-driven checks of DetectContentType: each signature, the whitespace and tag-ending rules,
 * the MP4 and WebM checks, and the binary-byte fallback. A separate test checks that bytes past
 * kSniffLength are ignored.
 */
#include "core/mime_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace talu::mime {
namespace {

using namespace std::string_literals;

TEST(MimeSniffTest, SignaturesAndTheTextRule) {
  struct Case {
    std::string bytes;
    std::string_view type;
  };
  // The s suffix keeps embedded zero bytes that a plain literal would cut off. The "qt" MP4 case
  // names no mp4 brand, and the matroska case fails the "webm" text check; both then fall to
  // octet-stream because they contain binary bytes.
  const Case cases[] = {
      {"", "text/plain"},
      {"hello, world\n", "text/plain"},
      {"caf\xC3\xA9 \t\r\n\x1B[0m escape is text", "text/plain"},
      {"letters\0and a NUL"s, "application/octet-stream"},
      {"\x01\x02\x03", "application/octet-stream"},
      {"form feed \f and vertical tab \v", "application/octet-stream"},
      {"  \n<!doctype html><p>", "text/html"},
      {"<HtMl>", "text/html"},
      {"<html", "text/plain"},  // no tag-terminating byte after the name
      {"<htmlx>", "text/plain"},
      {"<p id=1>", "text/html"},
      {"<!-- comment -->", "text/html"},
      {"\t<?xml version=\"1.0\"?>", "text/xml"},
      {"%PDF-1.7\n\0\x01"s, "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\0h"s, "text/plain"},
      {"\xFF\xFE"
       "h\0"s,
       "text/plain"},
      {"\xEF\xBB\xBFtext", "text/plain"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"GIF89a\x01\0"s, "image/gif"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"BM\x36\0\0\0"s, "image/bmp"},
      {"\0\0\x01\0\x01\0"s, "image/x-icon"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "audio/wave"},
      {"RIFF\x10\0\0\0"
       "AVI LIST"s,
       "video/avi"},
      {"ID3\x03\0"s, "audio/mpeg"},
      {"OggS\0\x02"s, "application/ogg"},
      {"MThd\0\0\0\x06\0\x01"s, "audio/midi"},
      {"FORM\0\0\0\x10"
       "AIFFCOMM"s,
       "audio/aiff"},
      {"\0\0\0\x18"
       "ftypmp42\0\0\0\0isommp41"s,
       "video/mp4"},
      {"\0\0\0\x14"
       "ftypisom\0\0\0\0mp41"s,
       "video/mp4"},
      {"\0\0\0\x14"
       "ftypqt  \0\0\0\0qt  "s,
       "application/octet-stream"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"s, "video/webm"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska"s, "application/octet-stream"},
      {"\x1F\x8B\x08\0\0\0"s, "application/x-gzip"},
      {"PK\x03\x04\x14\0"s, "application/zip"},
      {"Rar \x1A\x07\0"s, "application/x-rar-compressed"},
  };
  // The bytes are printed on failure so the failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.bytes), c.type) << c.bytes;
}

// A NUL at index 512 lies past the sniffed prefix and is ignored. The same NUL at index 511, the
// last byte examined, makes the result octet-stream.
TEST(MimeSniffTest, OnlyTheFirst512BytesCount) {
  std::string text(512, 'a');
  EXPECT_EQ(DetectContentType(text + std::string(1, '\0')), "text/plain");
  text[511] = '\0';
  EXPECT_EQ(DetectContentType(text), kOctetStream);
}

}  // namespace
}  // namespace talu::mime
