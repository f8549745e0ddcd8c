// CsvWriter writes comma-separated records to an open file through a fixed-size buffer.
//
// Records end with a single line feed. A field is enclosed in double quotes when it holds a
// comma, a double quote, a carriage return or a line feed, when it begins with a white-space
// character, or when it is exactly backslash and point; inside, double quotes are doubled and
// line breaks kept as they are. An empty field is never enclosed. Other bytes, the NUL of the
// NULL cell included, are written unchanged.
//
// The first failed write is kept: later writes do nothing and every call reports it. The
// writer does not own the descriptor. One writer is used by one thread at a time.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace talu {

class CsvWriter {
 public:
  // `path` only names the file in error texts.
  CsvWriter(int fd, std::string path, size_t bufferSize = 4096);

  // Writes one record; `fields` is any range of texts (strings, a CellRow, ...).
  template <class Fields>
  Status WriteRecord(const Fields& fields) {
    bool first = true;
    for (std::string_view field : fields) {
      if (!status_) break;
      WriteField(field, first);
      first = false;
    }
    if (status_) Put('\n');
    return status_;
  }
  // A record written one field at a time: each field, then EndRecord.
  void Field(std::string_view field, bool first) {
    if (status_) WriteField(field, first);
  }
  Status EndRecord() {
    if (status_) Put('\n');
    return status_;
  }
  // Hands every buffered byte to the operating system.
  Status Flush();
  const Status& status() const { return status_; }

  // True when `field` has to be enclosed in double quotes.
  static bool FieldNeedsQuotes(std::string_view field);

 private:
  void WriteField(std::string_view field, bool first);
  void Append(std::string_view bytes);
  void Put(char c) {
    if (used_ == buffer_.size()) Drain();
    buffer_[used_++] = c;
  }
  void AppendQuoted(std::string_view field);
  void Drain();  // writes the buffer out
  void WriteOut(std::string_view bytes);

  int fd_;
  std::string path_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  Status status_;
};

}  // namespace talu
