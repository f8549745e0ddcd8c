/*
 * Tests CSVExporter end to end on real files, in a fresh temporary folder for each test. It checks
 * the written bytes, the summary in ExportResult and the replacement of an existing file. It also
 * covers failures from a missing folder, a full disk and a device path.
 */
#include "exporters/csv_exporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "core/files.h"
#include "core/full_disk_for_test.h"

namespace talu {
namespace {

namespace fs = std::filesystem;

class CsvExporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps separate runs from sharing a folder; TearDown removes the folder
    // along with every file written.
    dir_ = fs::temp_directory_path() / ("talu-export-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static TableData Table(std::vector<std::string> columns,
                         std::vector<std::vector<std::string>> rows) {
    TableData data;
    data.ColumnNames = std::move(columns);
    data.Data.emplace();
    for (auto& r : rows) data.Data->push_back({std::move(r)});
    // TotalRows defaults to the rows given; a test may set it apart to show that the table's own
    // count is the one reported.
    data.TotalRows = static_cast<int64_t>(data.Data->size());
    return data;
  }

  ExportInfo Request(const std::string& name) {
    return ExportInfo{"q1", "", (dir_ / name).string(), "csv", {}};
  }

  fs::path dir_;
};

TEST_F(CsvExporterTest, WritesHeaderAndRowsAndReportsTheSummary) {
  auto request = Request("out.csv");
  auto result = CSVExporter().Export(request, Table({"id", "name"}, {{"1", "Ann"}, {"2", ""}}));
  ASSERT_TRUE(result.Success) << result.Message;
  EXPECT_EQ(files::ReadAll(request.FilePath).value(), "id,name\n1,Ann\n2,\n");
  EXPECT_EQ(result.QueryId, "q1");
  EXPECT_EQ(result.FilePath, request.FilePath);
  EXPECT_EQ(result.TotalRows, 2);
  EXPECT_EQ(result.TotalTime, result.EndTime - result.StartTime);
  // StartTime is in milliseconds since the epoch; a count in seconds would fall below this bound.
  EXPECT_GT(result.StartTime, 1600000000000);
  EXPECT_EQ(result.Message, fmt::format("Export successful 2 rows in {} ms", result.TotalTime));
  EXPECT_EQ(result.FileName, "");
  EXPECT_EQ(result.FileType, "");
  EXPECT_EQ(result.FileSize, 0);
  EXPECT_EQ(result.SourceMessageId, "");
}

TEST_F(CsvExporterTest, ReplacesAnExistingFile) {
  auto request = Request("old.csv");
  // This is longer than the new contents, so leftover bytes would show if the file were
  // overwritten in place.
  std::ofstream(request.FilePath) << std::string(10000, 'z');
  ASSERT_TRUE(CSVExporter().Export(request, Table({"a"}, {{"1"}})).Success);
  EXPECT_EQ(files::ReadAll(request.FilePath).value(), "a\n1\n");
}

TEST_F(CsvExporterTest, NoColumnsAndNoRowsGiveOneEmptyLine) {
  auto request = Request("empty.csv");
  // Neither ColumnNames nor Data is set, so WriteAll writes the empty header and no rows.
  TableData nothing;  // lists never filled
  auto result = CSVExporter().Export(request, nothing);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(files::ReadAll(request.FilePath).value(), "\n");
  EXPECT_EQ(result.Message, fmt::format("Export successful 0 rows in {} ms", result.TotalTime));
}

TEST_F(CsvExporterTest, AMissingFolderFailsWithTheFileSystemText) {
  auto request = Request("missing/out.csv");
  auto result = CSVExporter().Export(request, Table({"a"}, {{"1"}}));
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.Message, "open " + request.FilePath + ": no such file or directory");
  // The file could not be created, so Failed zeroed the times, while StartTime had already been
  // taken.
  EXPECT_EQ(result.EndTime, 0);
  EXPECT_EQ(result.TotalTime, 0);
  EXPECT_GT(result.StartTime, 0);
  EXPECT_EQ(result.FilePath, request.FilePath);
}

// On a full disk the export fails with the write error, an existing file keeps its contents
// and a new file is not left behind half written or empty.
TEST_F(CsvExporterTest, AFailedWriteIsNotReportedAsSuccessAndDestroysNothing) {
  testing::FullDisk disk;
  std::string existing = disk.File("old.csv");
  ASSERT_TRUE(files::WritePlain(existing, "kept\n", 0644));
  // The disk is filled after the existing file is written, so that file's contents are already on
  // disk.
  disk.Fill();
  // There are many rows, so the writes cannot all fit on the filled disk.
  std::vector<std::vector<std::string>> rows(20000, {"some text", "more text"});
  for (const std::string& path : {existing, disk.File("new.csv")}) {
    SCOPED_TRACE(path);
    ExportInfo request{"q2", "", path, "csv", {}};
    auto result = CSVExporter().Export(request, Table({"a", "b"}, rows));
    EXPECT_FALSE(result.Success);
    // The text names the target path, which the writer was given for its error texts, not the file
    // beside it.
    EXPECT_TRUE(result.Message.starts_with("write " + path + ": ")) << result.Message;
    EXPECT_EQ(result.TotalTime, 0);
  }
  EXPECT_EQ(files::ReadAll(existing).value(), "kept\n");
  EXPECT_FALSE(fs::exists(disk.File("new.csv")));
}

// Devices are not export targets: the export would never be a file the user can open.
TEST_F(CsvExporterTest, ADeviceIsRefused) {
  // The message shows that the path is refused when it is opened, before any row is written.
  ExportInfo request{"q3", "", "/dev/full", "csv", {}};
  auto result = CSVExporter().Export(request, Table({"a"}, {{"1"}}));
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.Message, "open /dev/full: is a character device, not a regular file");
}

TEST_F(CsvExporterTest, RowsSpanningManyProgressSteps) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 25000; ++i) rows.push_back({std::to_string(i), i % 2 ? "a,b" : ""});
  auto request = Request("many.csv");
  auto table = Table({"n", "v"}, rows);
  table.TotalRows = 99999;  // the table's own count is reported, not the rows written
  std::vector<int64_t> progress;
  auto result = CSVExporter([&](int64_t rows) { progress.push_back(rows); }).Export(request, table);
  ASSERT_TRUE(result.Success);
  EXPECT_EQ(result.TotalRows, 99999);
  // Told at each flush on the way: after rows 1, 10001 and 20001.
  EXPECT_EQ(progress, (std::vector<int64_t>{1, 10001, 20001}));
  auto text = files::ReadAll(request.FilePath).value();
  // There is one line feed for the header and one per row: 1 + 25000.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25001);
  // Row 24999 is odd, so its value a,b is quoted because of its comma.
  EXPECT_NE(text.find("\n24999,\"a,b\"\n"), std::string::npos);
}

}  // namespace
}  // namespace talu
