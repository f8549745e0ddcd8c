// Export of a table's rows to a file: the request the workspace keeps for each export, the
// result the client receives, and the one operation every exporter offers.
//
// Records are plain values; an Exporter has no state and may be used from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/json_codec.h"
#include "core/records.h"

namespace talu {

// One export request, registered by the workspace under the query id of the table read that
// feeds it.
struct ExportInfo {
  std::string QueryId;
  std::string FileName;
  std::string FilePath;
  std::string FileType;
  Map<std::string> Options;
};

struct ExportResult {
  bool Success = false;
  std::string Message;
  std::string SourceMessageId;
  std::string QueryId;
  int64_t TotalRows = 0;
  int64_t StartTime = 0;  // milliseconds since 1970-01-01 UTC
  int64_t EndTime = 0;
  int64_t TotalTime = 0;  // milliseconds
  std::string FileName;
  std::string FilePath;
  int64_t FileSize = 0;
  std::string FileType;
};

class Exporter {
 public:
  virtual ~Exporter() = default;
  // Writes `data` to the file the request names. Never fails by other means than the result.
  virtual ExportResult Export(const ExportInfo& request, const TableData& data) const = 0;
};

}  // namespace talu

namespace talu::json {

template <>
struct JsonFields<ExportInfo> {
  using T = ExportInfo;
  static constexpr auto kFields =
      std::make_tuple(Field("query_id", &T::QueryId), Field("file_name", &T::FileName),
                      Field("file_path", &T::FilePath), Field("file_type", &T::FileType),
                      Field("options", &T::Options));
};

template <>
struct JsonFields<ExportResult> {
  using T = ExportResult;
  static constexpr auto kFields =
      std::make_tuple(Field("success", &T::Success), Field("message", &T::Message),
                      Field("sourceMessageId", &T::SourceMessageId), Field("queryId", &T::QueryId),
                      Field("totalRows", &T::TotalRows), Field("startTime", &T::StartTime),
                      Field("endTime", &T::EndTime), Field("totalTime", &T::TotalTime),
                      Field("fileName", &T::FileName), Field("filePath", &T::FilePath),
                      Field("fileSize", &T::FileSize), Field("fileType", &T::FileType));
};

}  // namespace talu::json
