/*
 * Exports tables to CSV through a replacement file and CsvWriter, either from a whole TableData at
 * once in CSVExporter::Export or row by row as a reader feeds CsvExportStream. Both write to a
 * file beside the target that replaces it only on Commit. Both flush and report progress every
 * 10000 rows, and turn any error into a failed ExportResult that keeps the request's path and
 * query id. The stream keeps its first error in status_; after that its row calls do nothing and
 * Finish reports that error.
 */
#include "exporters/csv_exporter.h"

#include <sys/types.h>

#include <chrono>

#include "core/files.h"
#include "core/log.h"
#include "exporters/csv_writer.h"

namespace talu {
namespace {

constexpr size_t kBufferSize = 4096;
constexpr mode_t kFileMode = 0666;
// Progress is logged, and the buffer flushed, after every this many rows.
constexpr size_t kProgressRows = 10000;

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Keeps what the result already holds, including the start time and row count, and zeroes the end
// and total times so that a failure carries no duration.
ExportResult Failed(ExportResult result, const Error& error) {
  result.Success = false;
  result.Message = error.Message();
  result.EndTime = 0;
  result.TotalTime = 0;
  return result;
}

Status WriteAll(CsvWriter& writer, const ExportInfo& request, const TableData& data,
                const CSVExporter::Progress& onProgress) {
  static const std::vector<std::string> kNoColumns;
  // Absent column names give an empty header, a record of no fields, which is a lone line feed.
  const auto& columns = data.ColumnNames ? *data.ColumnNames : kNoColumns;
  if (auto ok = writer.WriteRecord(columns); !ok) return ok;
  size_t rowCount = data.Data ? data.Data->size() : 0;
  LOG_INFO("Exporting table, total rows: {}, data len: {}, path: {}", data.TotalRows, rowCount,
           request.FilePath);
  for (size_t i = 0; i < rowCount; ++i) {
    if (auto ok = writer.WriteRecord((*data.Data)[i].Row); !ok) return ok;
    // This is true at i 0, 10000 and 20000, so the reported counts are 1, 10001 and 20001; each
    // flush also surfaces a write error before more rows are buffered.
    if (i % kProgressRows == 0) {
      LOG_INFO("Exported {} rows", i + 1);
      if (auto ok = writer.Flush(); !ok) return ok;
      if (onProgress) onProgress(static_cast<int64_t>(i + 1));
    }
  }
  return writer.Flush();
}

}  // namespace

ExportResult CSVExporter::Export(const ExportInfo& request, const TableData& data) const {
  ExportResult result;
  result.Success = true;
  result.FilePath = request.FilePath;
  result.QueryId = request.QueryId;
  result.TotalRows = data.TotalRows;
  result.StartTime = NowMillis();

  // Written beside the target and renamed over it when complete: a failed export leaves an
  // existing file as it was and no partial new file.
  auto file = files::ReplacementFile::Create(request.FilePath, kFileMode);
  if (!file) return Failed(std::move(result), file.error());
  CsvWriter writer(file->Fd(), request.FilePath, kBufferSize);
  Status written = WriteAll(writer, request, data, onProgress_);
  // Commit runs only when every row and the final flush succeeded; otherwise the target stays
  // untouched.
  if (written) written = file->Commit();
  if (!written) {
    LOG_ERROR("{}", written.error().Message());
    return Failed(std::move(result), written.error());
  }
  result.EndTime = NowMillis();
  result.TotalTime = result.EndTime - result.StartTime;
  result.Message =
      fmt::format("Export successful {} rows in {} ms", result.TotalRows, result.TotalTime);
  return result;
}

CsvExportStream::CsvExportStream(ExportInfo request, CSVExporter::Progress onProgress)
    : request_(std::move(request)), onProgress_(std::move(onProgress)), startTime_(NowMillis()) {
  auto file = files::ReplacementFile::Create(request_.FilePath, kFileMode);
  // On failure writer_ stays null; every row call and Finish test status_ first, so it is never
  // dereferenced.
  if (!file) {
    status_ = std::unexpected(file.error());
    return;
  }
  file_.emplace(std::move(*file));
  writer_ = std::make_unique<CsvWriter>(file_->Fd(), request_.FilePath, kBufferSize);
}

CsvExportStream::~CsvExportStream() = default;

void CsvExportStream::BeginSet(const List<std::string>& columns, const List<TableColumnType>&,
                               bool) {
  // Only the first set writes a header; the rows of that set and of any later set go to the same
  // file.
  if (!status_ || begun_) return;
  begun_ = true;
  static const std::vector<std::string> kNoColumns;
  status_ = writer_->WriteRecord(columns ? *columns : kNoColumns);
}

void CsvExportStream::AddCell(std::string_view text) {
  if (!status_) return;
  // first_ is set by BeginRow, so the first cell of each row gets no leading comma.
  writer_->Field(text, first_);
  first_ = false;
}

void CsvExportStream::EndRow() {
  if (!status_) return;
  status_ = writer_->EndRecord();
  // rows_ still counts the rows before this one, so rows 1, 10001 and 20001 trigger the flush and
  // progress, as in WriteAll.
  if (status_ && rows_ % kProgressRows == 0) {
    LOG_INFO("Exported {} rows", rows_ + 1);
    status_ = writer_->Flush();
    if (onProgress_) onProgress_(rows_ + 1);
  }
  ++rows_;
}

ExportResult CsvExportStream::Finish(int64_t totalRows,
                                     const std::optional<std::string>& readError) {
  ExportResult result;
  result.FilePath = request_.FilePath;
  result.QueryId = request_.QueryId;
  // A failed export leaves no partial file behind, already when its result is reported.
  auto discard = [this] {
    writer_.reset();
    file_.reset();
  };
  if (readError) {
    // A table that could not be read is not exported as a partial file.
    discard();
    result.Message = *readError;
    return result;
  }
  result.Success = true;
  result.TotalRows = totalRows;
  result.StartTime = startTime_;
  // A set that never began still gets the empty header line, matching Export of a table with no
  // columns.
  if (status_ && !begun_) status_ = writer_->WriteRecord(std::vector<std::string>{});
  LOG_INFO("Exporting table, total rows: {}, data len: {}, path: {}", totalRows, rows_,
           request_.FilePath);
  if (status_) status_ = writer_->Flush();
  if (status_) status_ = file_->Commit();
  if (!status_) {
    discard();
    LOG_ERROR("{}", status_.error().Message());
    return Failed(std::move(result), status_.error());
  }
  result.EndTime = NowMillis();
  result.TotalTime = result.EndTime - result.StartTime;
  result.Message =
      fmt::format("Export successful {} rows in {} ms", result.TotalRows, result.TotalTime);
  return result;
}

}  // namespace talu
