/*
 * Exercises the history store through its public interface against a temporary data directory. It
 * checks both what the calls return and what lands in history.json, in the queries folder and in
 * the log written to stderr. Each test opens the store with Open, which fixes the 512-byte
 * threshold above which a text gets its own file, and many reopen it to see what a fresh load
 * makes of the files left behind. Stored contents are read back as parsed JSON through FileTree,
 * and checksums are recomputed with zlib's Adler-32 to compare with stored ones. The last test
 * checks ParseHistoryTime on its own.
 */
#include "repos/history_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <thread>

#include "core/files.h"
#include "core/time_text.h"
#include "repos/test_dir.h"

namespace talu {
namespace {

using std::chrono::system_clock;
using ::testing::HasSubstr;
using ::testing::Not;

class HistoryRepoTest : public ::testing::Test {
 protected:
  // Opens a store on the test directory with room for 10000 queries of up to 1000000 bytes, a
  // 512-byte threshold for query files and the given per-connection cap. The listing test expects
  // 0 and -1 both to list 25 items.
  std::shared_ptr<IHistoryRepo> Open(int64_t perConnection = 0) {
    return NewHistoryRepo(dir_.Path(), 10000, 1000000, 512, perConnection);
  }
  // Opens the store and returns what it logged.
  std::string OpenLogged(std::shared_ptr<IHistoryRepo>& repo) {
    ::testing::internal::CaptureStderr();
    repo = Open();
    return ::testing::internal::GetCapturedStderr();
  }
  // Parses the file as written; a parse failure is reported with the raw text and yields an empty
  // value, so the test's later lookups fail.
  json::JsonAny FileTree() {
    auto tree = json::Parse(dir_.Read("history.json"));
    EXPECT_TRUE(tree) << dir_.Read("history.json");
    return tree ? *tree : json::JsonAny();
  }
  // Adler-32 seeded with 1, its standard starting value, to match the checksum the store is
  // expected to record for a text.
  static uint32_t Adler(std::string_view s) {
    return static_cast<uint32_t>(
        adler32(1, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  }
  talu::testing::TestDir dir_;
};

// Opening without a history file must log the missing file exactly once, report zero queries and
// no upgrade, and create no file, while the queries folder is still made.
TEST_F(HistoryRepoTest, MissingFileStartsEmptyAndWritesNothing) {
  std::shared_ptr<IHistoryRepo> repo;
  std::string log = OpenLogged(repo);
  // Said once, and only what happened.
  auto missing = log.find("Ignoring missing history file");
  ASSERT_NE(missing, std::string::npos) << log;
  // Searching again after the first hit proves the message was not logged twice.
  EXPECT_EQ(log.find("Ignoring missing history file", missing + 1), std::string::npos) << log;
  EXPECT_THAT(log, Not(HasSubstr("broken")));
  EXPECT_THAT(log, HasSubstr("[HISRP] Read 0 queries"));
  EXPECT_THAT(log, Not(HasSubstr("Upgrading")));
  EXPECT_TRUE(repo->GetQueriesOfConnection("c").empty());
  EXPECT_FALSE(dir_.Has("history.json"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("queries")));
}

// A history file that exists but cannot be read is not reported as missing.
TEST_F(HistoryRepoTest, UnreadableFileIsReportedAsSuch) {
  // A directory in place of the history file makes reading fail with an error other than
  // not-found, so the store must call it unreadable, neither missing nor broken.
  std::filesystem::create_directories(dir_.File("history.json"));
  std::shared_ptr<IHistoryRepo> repo;
  std::string log = OpenLogged(repo);
  EXPECT_THAT(log, HasSubstr("Ignoring unreadable history file: read " + dir_.File("history.json") +
                             ": is a directory"));
  EXPECT_THAT(log, Not(HasSubstr("missing")));
  EXPECT_THAT(log, Not(HasSubstr("broken")));
}

// Query texts often hold secrets: the history file and the query files are the owner's only,
// also when an earlier version left them readable by everyone.
TEST_F(HistoryRepoTest, FilesAreOwnerOnly) {
  // Keeps only the permission bits of a path's mode.
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  // Under umask 022 new files would get 0644 and folders 0755, so owner-only modes show the store
  // sets them itself; the old umask is restored at the end.
  mode_t old = ::umask(022);
  auto repo = Open();
  ASSERT_TRUE(repo->Add("c", "select 1"));
  // The 600 x's push this text past 512 bytes, so it gets a query file whose mode is checked too.
  ASSERT_TRUE(repo->Add("c", "select '" + std::string(600, 'x') + "'"));
  EXPECT_EQ(modeOf(dir_.File("history.json")), 0600u);
  EXPECT_EQ(modeOf(dir_.File("queries")), 0700u);
  for (const auto& e : std::filesystem::directory_iterator(dir_.File("queries")))
    EXPECT_EQ(modeOf(e.path().string()), 0600u);
  ::chmod(dir_.File("history.json").c_str(), 0644);
  ::chmod(dir_.File("queries").c_str(), 0755);
  // Reopening after loosening both modes must bring them back to 0600 and 0700.
  repo = Open();
  EXPECT_EQ(modeOf(dir_.File("history.json")), 0600u);
  EXPECT_EQ(modeOf(dir_.File("queries")), 0700u);
  ::umask(old);
}

TEST_F(HistoryRepoTest, SameTextRefreshesPerConnection) {
  auto repo = Open();
  ASSERT_TRUE(repo->Add("c1", "select 1"));
  auto first = repo->GetQueriesOfConnection("c1");
  ASSERT_EQ(first.size(), 1u);
  // The same text on the same connection keeps one item with the same id and a later time; c2
  // below gets an item of its own.
  ASSERT_TRUE(repo->Add("c1", "select 1"));
  auto second = repo->GetQueriesOfConnection("c1");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Id, first[0].Id);
  EXPECT_GT(second[0].LastExecutionTime.value, first[0].LastExecutionTime.value);
  EXPECT_TRUE(repo->CheckQueryExists("c1", "select 1"));
  EXPECT_FALSE(repo->CheckQueryExists("c2", "select 1"));

  ASSERT_TRUE(repo->Add("c2", "select 1"));
  ASSERT_EQ(repo->GetQueriesOfConnection("c2").size(), 1u);
  EXPECT_NE(repo->GetQueriesOfConnection("c2")[0].Id, first[0].Id);

  // The file holds version 3 and the items as the store sees them.
  auto tree = FileTree();
  // Version 3 is the current layout; the upgrade tests expect older files to be rewritten to it.
  EXPECT_EQ(tree.at("version"), 3);
  ASSERT_EQ(tree.at("items").as_array().size(), 2u);
  const auto& item = tree.at("items").at(0);
  // A short text's checksum is the Adler-32 of the whole text, and its excerpt is the text itself.
  EXPECT_EQ(item.at("checksum"), Adler("select 1"));
  EXPECT_EQ(item.at("queryExcerpt"), "select 1");
  EXPECT_EQ(item.at("contentsOnDisk"), false);
  EXPECT_EQ(item.at("isStarred"), false);
  EXPECT_TRUE(ParseHistoryTime(std::string(item.at("lastExecutionTime").as_string())));
}

TEST_F(HistoryRepoTest, LongTextsGoToQueryFiles) {
  auto repo = Open();
  // Exactly 512 bytes stays inline; longer is 511 'b' plus the two-byte é plus "tail", 517 bytes,
  // and its 512-byte cut keeps only é's first byte.
  const std::string exact(512, 'a');
  const std::string longer = std::string(511, 'b') + "\xc3\xa9" + "tail";  // é cut at 512
  ASSERT_TRUE(repo->Add("c", exact));
  ASSERT_TRUE(repo->Add("c", longer));
  auto items = repo->GetQueriesOfConnection("c");
  ASSERT_EQ(items.size(), 2u);
  // The order of two adds made back to back is not relied on, so the two items are told apart by
  // ContentsOnDisk.
  const HistoryItem& small = items[0].ContentsOnDisk ? items[1] : items[0];
  const HistoryItem& big = items[0].ContentsOnDisk ? items[0] : items[1];
  EXPECT_FALSE(small.ContentsOnDisk);
  EXPECT_EQ(small.QueryContents, exact);
  EXPECT_TRUE(big.ContentsOnDisk);
  // A long item keeps its first 512 bytes in memory as both contents and excerpt, while its
  // checksum covers the whole text, which is in queries/<id>.sql.
  EXPECT_EQ(big.QueryContents, longer.substr(0, 512));
  EXPECT_EQ(big.QueryExcerpt, longer.substr(0, 512));
  EXPECT_EQ(big.Checksum, Adler(longer));
  EXPECT_EQ(dir_.Read("queries/" + big.Id + ".sql"), longer);
  EXPECT_FALSE(dir_.Has("queries/" + small.Id + ".sql"));
  // The cut character is written as U+FFFD.
  EXPECT_THAT(dir_.Read("history.json"), HasSubstr(std::string(511, 'b') + "\\ufffd\""));

  // ReadItem returns the whole text from the query file, but with ConnectionId left empty.
  auto whole = repo->ReadItem(big.Id);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Id, big.Id);
  EXPECT_EQ(whole->QueryContents, longer);
  EXPECT_TRUE(whole->ConnectionId.empty());

  // 513 bytes is the shortest length sent to a query file.
  const std::string justOver(513, 'c');
  ASSERT_TRUE(repo->Add("c", justOver));
  auto over = repo->GetQueriesOfConnection("c")[0];
  EXPECT_TRUE(over.ContentsOnDisk);
  EXPECT_EQ(over.QueryContents, std::string(512, 'c'));
  EXPECT_EQ(over.QueryExcerpt, std::string(512, 'c'));

  // The long text is recognised again through its file; a different long text with the same
  // beginning is not.
  ASSERT_TRUE(repo->Add("c", longer));
  // The first add refreshes the existing long item because its file holds the same text. The one
  // with "x" appended shares the first 512 bytes but differs after them, so it is new, leaving
  // four items: exact, longer, justOver and longer+x.
  ASSERT_TRUE(repo->Add("c", longer + "x"));
  EXPECT_EQ(repo->GetQueriesOfConnection("c").size(), 4u);
}

TEST_F(HistoryRepoTest, ReadItemOfUnknownIdsAndUnsafeIds) {
  auto repo = Open();
  // ReadItem also serves a query file that no list item names, and does so without writing the
  // history file.
  dir_.Write("queries/loose.sql", "select 'loose'");
  auto loose = repo->ReadItem("loose");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->QueryContents, "select 'loose'");
  EXPECT_FALSE(dir_.Has("history.json"));  // the list was not touched

  EXPECT_FALSE(repo->ReadItem("missing"));
  dir_.Write("outside.sql", "secret");
  // An id that climbs out of the queries folder must be refused, and the error must not carry the
  // file's contents.
  auto escaped = repo->ReadItem("../outside");
  ASSERT_FALSE(escaped);
  EXPECT_THAT(escaped.error().Message(), Not(HasSubstr("secret")));
}

TEST_F(HistoryRepoTest, OlderLayoutsAreUpgraded) {
  struct Case {
    const char* name;
    const char* content;
    int fromVersion;
    bool keepsChecksum;
  };
  // Layouts older than 3 are rewritten on open. Versions 0 and 1 get their checksum recomputed
  // from the text, while version 2 keeps its stored 7. Every case expects the time to be the load
  // time, so even version 2's stored 2001 time is replaced.
  const Case cases[] = {
      {"bare list",
       R"([{"id": "i1", "connectionId": "c", "queryContents": "select 1", "checksum": 7}])", 0,
       false},
      {"version 1",
       R"({"version": 1, "items": [{"id": "i1", "connectionId": "c",
           "queryContents": "select 1", "checksum": 7}]})",
       1, false},
      {"version 2",
       R"({"version": 2, "items": [{"id": "i1", "connectionId": "c",
           "queryContents": "select 1", "checksum": 7,
           "lastExecutionTime": "2001-02-03T04:05:06Z"}]})",
       2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("history.json", c.content);
    auto before = system_clock::now();
    std::shared_ptr<IHistoryRepo> repo;
    std::string log = OpenLogged(repo);
    EXPECT_THAT(log, HasSubstr("Upgrading history file from version " +
                               std::to_string(c.fromVersion) + " to 3"));
    EXPECT_THAT(log, HasSubstr("[HISRP] Read 1 queries"));
    auto items = repo->GetQueriesOfConnection("c");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Checksum, c.keepsChecksum ? 7u : Adler("select 1"));
    EXPECT_GE(items[0].LastExecutionTime.value, before);
    auto tree = FileTree();  // rewritten at once
    EXPECT_EQ(tree.at("version"), 3);
    EXPECT_EQ(tree.at("items").at(0).at("checksum"), items[0].Checksum);
  }
}

// "[]" is an old bare list but holds nothing, so no upgrade write is expected, and a version 3
// file is left byte for byte.
TEST_F(HistoryRepoTest, EmptyOldFilesAndCurrentFilesAreNotRewritten) {
  for (const char* content :
       {"[]", R"({"version": 3, "items": [{"id": "i1", "connectionId": "c", "checksum": 7,
                  "lastExecutionTime": "2001-02-03T04:05:06.5+02:00"}]})"}) {
    dir_.Write("history.json", content);
    auto repo = Open();
    EXPECT_EQ(dir_.Read("history.json"), content);
  }
  auto items = Open()->GetQueriesOfConnection("c");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Checksum, 7u);  // taken as it is
  // 04:05:06.5 at +02:00 is 02:05:06.5 UTC, so both parse to the same instant.
  EXPECT_EQ(items[0].LastExecutionTime, ParseHistoryTime("2001-02-03T02:05:06.5Z"));
}

TEST_F(HistoryRepoTest, BrokenFileStartsEmptyAndIsReplaced) {
  // Truncated JSON: the store starts empty, logs the file as broken, and the next Add replaces it
  // with a valid file of one item.
  dir_.Write("history.json", "{\"version\": 3, \"items\": [");
  std::shared_ptr<IHistoryRepo> repo;
  std::string log = OpenLogged(repo);
  EXPECT_THAT(log, HasSubstr("Ignoring broken history file"));
  EXPECT_THAT(log, Not(HasSubstr("Ignoring missing history file")));
  ASSERT_TRUE(repo->Add("c", "select 2"));
  EXPECT_EQ(FileTree().at("items").as_array().size(), 1u);
}

TEST_F(HistoryRepoTest, ListingIsNewestFirstAndCut) {
  // 30 items an hour apart, written out of order, plus one of another connection.
  std::string items;
  // A shuffle of 0..29, so the listing order cannot come from file order.
  const int order[] = {3, 17, 29, 0, 11, 25, 8, 21, 14, 1,  27, 5, 19, 10, 23,
                       2, 16, 28, 7, 13, 26, 4, 20, 9,  24, 15, 6, 18, 12, 22};
  const auto base = system_clock::time_point(std::chrono::seconds(1700000000));
  for (int i : order) {
    auto t = base + std::chrono::hours(i);
    items += fmt::format(
        R"({{"id": "i{}", "connectionId": "c", "checksum": 1, "lastExecutionTime": "{}"}},)", i,
        time_text::Rfc3339Local(t, time_text::Precision::kNanoseconds));
  }
  // A far newer item of another connection, which must stay out of c's list.
  items += R"({"id": "x", "connectionId": "other", "lastExecutionTime": "2099-01-01T00:00:00Z"})";
  dir_.Write("history.json", R"({"version": 3, "items": [)" + items + "]}");

  auto listed = Open()->GetQueriesOfConnection("c");
  // Under the default cap of 25, c's listing is i29 down to i5.
  ASSERT_EQ(listed.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(listed[i].Id, "i" + std::to_string(29 - i));
  // A per-connection cap of 3 lists 3, and -1 falls back to the same 25 as 0.
  EXPECT_EQ(Open(3)->GetQueriesOfConnection("c").size(), 3u);
  EXPECT_EQ(Open(-1)->GetQueriesOfConnection("c").size(), 25u);
}

// Starred items stay listed however old they are; the search reaches every item.
TEST_F(HistoryRepoTest, StarredItemsStayListedAndSearchReachesOlderItems) {
  // 40 items an hour apart (i0 oldest); i2 and i5 are starred, i3 belongs to another connection.
  std::string items;
  const auto base = system_clock::time_point(std::chrono::seconds(1700000000));
  // Since i3 belongs to "other", connection c has 39 items. Odd ids carry " where Population > 1",
  // and each text holds "n<i>x".
  for (int i = 0; i < 40; ++i) {
    items += fmt::format(
        R"({{"id": "i{}", "connectionId": "{}", "queryContents": "select {} as n{}x from Cities{}",)"
        R"( "isStarred": {}, "lastExecutionTime": "{}"}}{})",
        i, i == 3 ? "other" : "c", i, i, i % 2 ? " where Population > 1" : "",
        i == 2 || i == 5 ? "true" : "false",
        time_text::Rfc3339Local(base + std::chrono::hours(i), time_text::Precision::kNanoseconds),
        i < 39 ? "," : "");
  }
  dir_.Write("history.json", R"({"version": 3, "items": [)" + items + "]}");
  auto repo = Open();

  auto ids = [](const std::vector<HistoryItem>& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.Id);
    return out;
  };
  auto listed = ids(repo->GetQueriesOfConnection("c"));
  // The 25 newest of c are i39 down to i15, then the older starred i5 and i2, newest first.
  ASSERT_EQ(listed.size(), 27u);  // the 25 newest, then the older starred ones
  EXPECT_EQ(listed.front(), "i39");
  EXPECT_EQ(listed[24], "i15");
  EXPECT_EQ(listed[25], "i5");
  EXPECT_EQ(listed[26], "i2");

  struct Case {
    const char* name;
    HistoryFilter filter;
    std::vector<std::string> first;  // the first ids returned
    size_t count;
    int64_t total;
  };
  // Totals count every match before the cut. A limit of 0 is clamped to 1 item out of 39, and 5000
  // is clamped to 1000, which still returns all 39. The odd ids of c number 19 (20 odd ids minus
  // i3). "N0X" matches "n0x" in i0 only, and of the starred items only i5 is odd.
  const Case cases[] = {
      {"no filter, default limit of one", {"", false, 0}, {"i39"}, 1, 39},
      {"limit beyond the items", {"", false, 5000}, {"i39", "i38"}, 39, 39},
      {"starred only", {"", true, 50}, {"i5", "i2"}, 2, 2},
      {"words in any case and order", {"  POPULATION  select ", false, 3}, {"i39", "i37"}, 3, 19},
      {"a word of an old item only", {"N0X", false, 50}, {"i0"}, 1, 1},
      {"starred and searched", {"population", true, 50}, {"i5"}, 1, 1},
      {"nothing matches", {"delete", false, 50}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = repo->FindQueriesOfConnection("c", c.filter);
    EXPECT_EQ(page.Total, c.total);
    ASSERT_EQ(page.Items.size(), c.count);
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(page.Items[i].Id, c.first[i]);
  }
  // A connection with no items has no matches at all.
  EXPECT_EQ(repo->FindQueriesOfConnection("nobody", {"", false, 50}).Total, 0);
}

TEST_F(HistoryRepoTest, ItemTextIsWholeAndLeavesTheListAlone) {
  auto repo = Open();
  // The 600 x's put this text over the 512-byte threshold, so its whole text is only in the query
  // file.
  const std::string longer = "select '" + std::string(600, 'x') + "'";
  ASSERT_TRUE(repo->Add("c", longer));
  ASSERT_TRUE(repo->Add("c", "select 1"));
  auto items = repo->GetQueriesOfConnection("c");
  ASSERT_EQ(items.size(), 2u);
  const HistoryItem& big = items[0].ContentsOnDisk ? items[0] : items[1];
  const HistoryItem& small = items[0].ContentsOnDisk ? items[1] : items[0];
  const std::string fileBefore = dir_.Read("history.json");

  auto whole = repo->ReadItemText("c", big.Id);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, longer);
  EXPECT_EQ(repo->ReadItemText("c", small.Id).value_or(""), "select 1");
  // ReadItemText must not refresh the item's time, which would have rewritten the history file.
  EXPECT_EQ(dir_.Read("history.json"), fileBefore);  // no time refreshed

  // Another connection's item, an unknown item and a lost query file are refused in words.
  for (auto [conn, id] : {std::pair{std::string("other"), big.Id},
                          std::pair{std::string("c"), std::string("nope")}}) {
    // Another connection's item and an unknown id both get the same refusal as an item that left
    // the history.
    auto refused = repo->ReadItemText(conn, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "This query is no longer in the history");
  }
  // With its query file removed, the item is still listed but its whole text cannot be read, which
  // gives a different message.
  std::filesystem::remove(dir_.File("queries/" + big.Id + ".sql"));
  auto lost = repo->ReadItemText("c", big.Id);
  ASSERT_FALSE(lost);
  EXPECT_THAT(lost.error().Message(), HasSubstr("The whole text of this query cannot be read"));
}

TEST_F(HistoryRepoTest, StarToggling) {
  auto repo = Open();
  ASSERT_TRUE(repo->Add("c", "select 1"));
  const std::string id = repo->GetQueriesOfConnection("c")[0].Id;

  // Each toggle flips the star and writes the file, and the stored item shows isStarred true after
  // the first one.
  auto on = repo->ToggleItemStarred("c", id);
  EXPECT_TRUE(on.isStarred);
  EXPECT_TRUE(on.written);
  EXPECT_EQ(FileTree().at("items").at(0).at("isStarred"), true);
  auto off = repo->ToggleItemStarred("c", id);
  EXPECT_FALSE(off.isStarred);
  EXPECT_TRUE(off.written);

  for (auto [conn, item] : {std::pair{"other", id}, std::pair{"c", std::string("nope")}}) {
    // An item of another connection or an unknown id gives false with the "file does not exist"
    // error, and the real item's star stays off.
    auto missing = repo->ToggleItemStarred(conn, item);
    EXPECT_FALSE(missing.isStarred);
    ASSERT_FALSE(missing.written);
    EXPECT_EQ(missing.written.error().Message(), "file does not exist");
  }
  EXPECT_FALSE(repo->GetQueriesOfConnection("c")[0].IsStarred);
}

TEST_F(HistoryRepoTest, SameChecksumDifferentTextsAreTwoItems) {
  // Same bytes in total and the same weighted sum: equal Adler-32.
  const std::string a = "select 'aca'", b = "select 'bab'";
  // The quoted bytes differ by -1, +2 and -1, which sum to 0, and weighted 3, 2, 1 by position
  // they also give 0. Both Adler-32 halves therefore match.
  ASSERT_EQ(Adler(a), Adler(b));
  auto repo = Open();
  ASSERT_TRUE(repo->Add("c", a));
  ASSERT_TRUE(repo->Add("c", b));
  auto items = repo->GetQueriesOfConnection("c");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(repo->CheckQueryExists("c", b));
  // "select 'bbb'" was never added, so it is not found.
  EXPECT_FALSE(repo->CheckQueryExists("c", "select 'bbb'"));

  // Running the second text again refreshes its own item, not the first with its checksum.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(repo->Add("c", a));
  ASSERT_TRUE(repo->Add("c", b));
  items = repo->GetQueriesOfConnection("c");
  ASSERT_EQ(items.size(), 2u);
  // Item b, re-added last, must be its own item and newest, and must not have refreshed a's item
  // through the shared checksum.
  EXPECT_EQ(items[0].QueryContents, b);
}

TEST_F(HistoryRepoTest, ConcurrentAddsAllLand) {
  auto repo = Open();
  std::vector<std::thread> threads;
  // Four threads each add ten distinct texts to their own connection, so all 40 items must reach
  // the file, and a reopen must find c3's ten under the cap of 25.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) (void)repo->Add("c" + std::to_string(t), fmt::format("q{}", i));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(FileTree().at("items").as_array().size(), 40u);
  EXPECT_EQ(Open()->GetQueriesOfConnection("c3").size(), 10u);
}

TEST(HistoryTimeTest, ParsesRfc3339) {
  using namespace std::chrono;
  // 1700000000 seconds is 2023-11-14T22:13:20Z, the instant every valid case below names in some
  // form.
  const auto t0 = system_clock::time_point(seconds(1700000000));
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> want;
  };
  // Rejected cases: no offset, a space for T, a dot without digits, 29 February of a non-leap
  // year, hour 24, an offset without its colon, trailing text, year 1, and empty text. Digits past
  // the ninth are dropped, not rounded.
  const Case cases[] = {
      {"2023-11-14T22:13:20Z", t0},
      {"2023-11-14t22:13:20z", t0},
      {"2023-11-15T00:13:20+02:00", t0},
      {"2023-11-14T20:43:20-01:30", t0},
      {"2023-11-14T22:13:20.5Z", t0 + milliseconds(500)},
      {"2023-11-14T22:13:20.123456789Z", t0 + nanoseconds(123456789)},
      {"2023-11-14T22:13:20.1234567891234Z", t0 + nanoseconds(123456789)},
      {"2023-11-14T22:13:20", std::nullopt},
      {"2023-11-14 22:13:20Z", std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt},
      {"2023-02-29T22:13:20Z", std::nullopt},
      {"2023-11-14T24:00:00Z", std::nullopt},
      {"2023-11-14T22:13:20+0200", std::nullopt},
      {"2023-11-14T22:13:20Zjunk", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},  // beyond what nanoseconds since 1970 hold
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ParseHistoryTime(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->value, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  // What the store writes reads back unchanged.
  auto now = system_clock::now();
  // Written with nanosecond digits, a time is expected to read back as the same time point.
  auto text = time_text::Rfc3339Local(now, time_text::Precision::kNanoseconds);
  ASSERT_TRUE(ParseHistoryTime(text)) << text;
  EXPECT_EQ(ParseHistoryTime(text)->value, now);
}

}  // namespace
}  // namespace talu
