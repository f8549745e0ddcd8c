// CSVExporter writes a whole table, as one TableData, to a CSV file: a header record with the
// column names, then one record per row in the order of the data (format in csv_writer.h).
// Rows are streamed from the data through a 4096-byte buffer; nothing else holds the table.
//
// Holds only its progress callback; safe to use from any thread when that callback is.
#pragma once

#include <cstdint>
#include <functional>

#include "exporters/exporter.h"

namespace talu {

class CSVExporter final : public Exporter {
 public:
  // Told the number of rows written so far, each time the buffer is flushed on the way.
  using Progress = std::function<void(int64_t rowsWritten)>;

  CSVExporter() = default;
  explicit CSVExporter(Progress onProgress) : onProgress_(std::move(onProgress)) {}

  // Every write, flush and close is checked: a file that could not be written completely
  // reports `success` false with the error text, never a summary of rows that are not there.
  ExportResult Export(const ExportInfo& request, const TableData& data) const override;

 private:
  Progress onProgress_;
};

}  // namespace talu
