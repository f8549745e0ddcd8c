/*
 * Tests CsvWriter's quoting rules, record layout and error keeping by writing records into
 * temporary files and comparing the bytes read back.
 */
#include "exporters/csv_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/files.h"

namespace talu {
namespace {

using Record = std::vector<std::string>;

// Writes the records into a fresh file with a buffer of `bufferSize` bytes and reads it back.
std::string WriteToFile(const std::vector<Record>& records, size_t bufferSize) {
  auto path = (std::filesystem::temp_directory_path() /
               ("talu-csv-" + std::to_string(std::random_device{}())))
                  .string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  // The writer does not own this descriptor, so the helper closes it itself after the flush.
  CsvWriter writer(fd, path, bufferSize);
  for (const auto& r : records) EXPECT_TRUE(writer.WriteRecord(r));
  EXPECT_TRUE(writer.Flush());
  ::close(fd);
  auto text = files::ReadAll(path).value_or("<unreadable>");
  std::filesystem::remove(path);
  return text;
}

TEST(CsvWriterTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string field;
    std::string written;
  };
  const Case cases[] = {
      {"Ann", "Ann"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" leading blank", "\" leading blank\""},
      {"\tleading tab", "\"\tleading tab\""},
      {"\xC2\xA0no-break space first", "\"\xC2\xA0no-break space first\""},
      {"\xE3\x80\x80ideographic space", "\"\xE3\x80\x80ideographic space\""},
      {"trailing blank ", "trailing blank "},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {std::string(1, '\0'), std::string(1, '\0')},  // the NULL cell, unquoted
      {"\x01"
       "binary",
       "\x01"
       "binary"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF invalid first byte", "\xFF invalid first byte"},
  };
  // Each field is written as a one-field record, so the expected text ends in a single line feed.
  for (const auto& c : cases) {
    EXPECT_EQ(WriteToFile({{c.field}}, 4096), c.written + "\n") << c.field;
  }
}

TEST(CsvWriterTest, RecordsAndEmptyRecords) {
  EXPECT_EQ(WriteToFile({{"id", "name"}, {"1", "Ann"}, {"2", ""}}, 4096), "id,name\n1,Ann\n2,\n");
  // A record with no fields is a lone line feed; two empty fields are just the comma between them.
  EXPECT_EQ(WriteToFile({{}}, 4096), "\n");
  EXPECT_EQ(WriteToFile({{"", ""}}, 4096), ",\n");
}

TEST(CsvWriterTest, SameBytesWhateverTheBufferSize) {
  std::vector<Record> records;
  for (int i = 0; i < 200; ++i) {
    // The 5000-byte field is longer than every tested buffer below 5001, so it takes the direct
    // write in Append; size 1 drains on every byte.
    records.push_back({std::to_string(i), std::string(static_cast<size_t>(i % 37), 'x'),
                       "q\"uote,d " + std::to_string(i), std::string(5000, 'L')});
  }
  std::string expected = WriteToFile(records, 1 << 20);
  for (size_t size : {1, 2, 3, 7, 64, 4096, 5001}) {
    EXPECT_EQ(WriteToFile(records, size), expected) << size;
  }
}

TEST(CsvWriterTest, AFailedWriteIsKeptAndReported) {
  int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  // An 8-byte buffer cannot hold the 100-byte field, so the first write to the device happens
  // inside WriteRecord and fails there.
  CsvWriter writer(fd, "/dev/full", 8);
  Record big = {std::string(100, 'a')};
  auto first = writer.WriteRecord(big);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "write /dev/full: no space left on device");
  // The kept error makes later calls report it without writing again.
  EXPECT_FALSE(writer.WriteRecord(Record{"b"}));
  EXPECT_FALSE(writer.Flush());
  ::close(fd);
}

}  // namespace
}  // namespace talu
