#include "exporters/csv_writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/files.h"

namespace talu {
namespace {

// Bytes that force a field into quotes wherever they appear.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(',')] = true;
  t[static_cast<unsigned char>('"')] = true;
  t[static_cast<unsigned char>('\r')] = true;
  t[static_cast<unsigned char>('\n')] = true;
  return t;
}();

// The code point of the UTF-8 sequence at the start of `s`, or -1 when it is not valid UTF-8.
long FirstCodePoint(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return c;
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() < len) return -1;
  long cp = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return cp;
}

// White space in the Unicode sense: the ASCII blanks and controls \t to \r, NEL, no-break space
// and the space separators, line and paragraph separators.
bool IsSpace(long cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

CsvWriter::CsvWriter(int fd, std::string path, size_t bufferSize)
    : fd_(fd), path_(std::move(path)), buffer_(bufferSize == 0 ? 1 : bufferSize) {}

bool CsvWriter::FieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  for (char c : field)
    if (kSpecial[static_cast<unsigned char>(c)]) return true;
  return IsSpace(FirstCodePoint(field));
}

void CsvWriter::WriteField(std::string_view field, bool first) {
  if (!first) Put(',');
  if (FieldNeedsQuotes(field)) {
    AppendQuoted(field);
  } else {
    Append(field);
  }
}

void CsvWriter::AppendQuoted(std::string_view field) {
  Put('"');
  for (;;) {
    auto quote = field.find('"');
    Append(field.substr(0, quote));
    if (quote == std::string_view::npos) break;
    Append("\"\"");
    field.remove_prefix(quote + 1);
  }
  Put('"');
}

void CsvWriter::Append(std::string_view bytes) {
  size_t room = buffer_.size() - used_;
  if (bytes.size() <= room) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), room);
  used_ += room;
  bytes.remove_prefix(room);
  Drain();
  if (bytes.size() >= buffer_.size()) {
    WriteOut(bytes);  // a field longer than the buffer goes out directly
    return;
  }
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void CsvWriter::Drain() {
  WriteOut(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

void CsvWriter::WriteOut(std::string_view bytes) {
  while (status_ && !bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      status_ = Fail("write {}: {}", path_, files::ErrnoText(errno));
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

Status CsvWriter::Flush() {
  if (used_ > 0) Drain();
  return status_;
}

}  // namespace talu
