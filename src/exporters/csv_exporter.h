// CSVExporter writes a whole table, as one TableData, to a CSV file: a header record with the
// column names, then one record per row in the order of the data (format in csv_writer.h).
// Rows are streamed from the data through a 4096-byte buffer; nothing else holds the table.
//
// Holds only its progress callback; safe to use from any thread when that callback is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/files.h"
#include "exporters/csv_writer.h"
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

// CsvExportStream writes a table to a CSV file while its rows are read, in the format of
// CSVExporter: the header when the set begins, then each row as it comes, through the same
// buffer, so memory does not grow with the table. The file replaces the target only when
// Finish succeeds. Used by the one task that reads the table.
class CsvExportStream final : public ResultRowSink {
 public:
  explicit CsvExportStream(ExportInfo request, CSVExporter::Progress onProgress = {});
  ~CsvExportStream() override;

  void BeginSet(const List<std::string>& columns, const List<TableColumnType>& types,
                bool withRows) override;
  void BeginRow() override { first_ = true; }
  void AddCell(std::string_view text) override;
  void EndRow() override;
  void EndSet(int64_t rowsAffected, bool truncated) override {}

  // Completes the file and reports the export of a table of `totalRows` rows; a table that
  // could not be read (`readError`) leaves no file and reports that error.
  ExportResult Finish(int64_t totalRows, const std::optional<std::string>& readError);
  int64_t RowsWritten() const { return rows_; }

 private:
  ExportInfo request_;
  CSVExporter::Progress onProgress_;
  int64_t startTime_;
  std::optional<files::ReplacementFile> file_;
  std::unique_ptr<CsvWriter> writer_;
  Status status_;
  bool begun_ = false;
  bool first_ = true;
  int64_t rows_ = 0;
};

}  // namespace talu
