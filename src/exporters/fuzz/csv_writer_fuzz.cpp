// Arbitrary fields through the CSV writer, with buffers of every small size: what a standard
// CSV reader makes of the output must be exactly the fields that went in.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exporters/csv_writer.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

// RFC 4180 with line-feed record ends. Returns false when the text is not well-formed.
bool ReadCsv(std::string_view text, Records& out) {
  size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> record;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) return false;
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"' || text[i] == '\r') return false;  // must have been quoted
          field += text[i++];
        }
      }
      record.push_back(std::move(field));
      if (i >= text.size()) return false;  // every record ends with a line feed
      if (text[i++] == '\n') break;
    }
    out.push_back(std::move(record));
  }
  return true;
}

// Input: first byte picks the buffer size; 0xFE ends a record, 0xFF ends a field.
Records Split(std::string_view data) {
  Records records(1, std::vector<std::string>(1));
  for (char c : data) {
    if (c == '\xfe') {
      records.emplace_back(1);
    } else if (c == '\xff') {
      records.back().emplace_back();
    } else {
      records.back().back() += c;
    }
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t bufferSize = data[0] % 64;
  Records in = Split(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  int fd = memfd_create("csv", MFD_CLOEXEC);
  if (fd < 0) return 0;
  {
    talu::CsvWriter writer(fd, "memfd", bufferSize);
    for (const auto& record : in)
      if (!writer.WriteRecord(record)) std::abort();
    if (!writer.Flush()) std::abort();
    for (const auto& record : in)
      for (const auto& field : record)
        if (talu::CsvWriter::FieldNeedsQuotes(field) && field.empty()) std::abort();
  }
  std::string text(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  Records back;
  if (!ReadCsv(text, back)) std::abort();
  if (back != in) std::abort();
  return 0;
}
