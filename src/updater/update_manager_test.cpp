/*
 * Exercises UpdateManager against a fake update server and a file system that can be made to fail.
 * It covers self-update by whole file and by patch, each way a self-update is refused, the
 * periodic update loop and its announcements, the display form of the latest answer, and version
 * ordering. A Fixture copies a "running" executable into a temporary folder. Its Serve method
 * loads the fake fetcher with a check answer, a download and a signature, each keyed by exact URL.
 * Every case arranges its responses first and only then builds a manager from the fixture.
 * Multi-case tests build a fresh Fixture per case, so no state carries from one case to the next.
 */
#include "updater/update_manager.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <latch>
#include <thread>

#include "updater/answer_text.h"
#include "updater/fakes_test.h"
#include "updater/test_support.h"

namespace talu::updater {
namespace {

using namespace talu::updater::testing;
using namespace std::chrono_literals;
namespace bj = boost::json;

constexpr std::string_view kBase = "http://updates.test";
constexpr std::string_view kReleaseId = "11111111-2222-3333-4444-555555555555";
constexpr std::string_view kNewId = "99999999-2222-3333-4444-555555555555";

// Identity of the build the manager takes as running. Tests pass another id to change which check
// URL it asks for, since CheckURL embeds the same id.
std::map<std::string, std::string> Running(std::string_view id = kReleaseId) {
  return {{"version", "0.1.0-alpha-9"},
          {"unique_id", std::string(id)},
          {"os", "linux"},
          {"arch", "amd64"},
          {"platform", "desktop"}};
}

// The fake fetcher is keyed by whole URLs, so this must equal the manager's request character for
// character, patch=true query included.
std::string CheckURL(std::string_view id = kReleaseId) {
  return std::string(kBase) + "/check-update?patch=true&unique_id=" + std::string(id);
}

// Polls up to 2000 times at 5 ms, about ten seconds. It ends with one more check, so a condition
// met during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

// An update server with one new release, and a copy of the "running" executable.
struct Fixture {
  TempDir dir;
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>();
  // Two distinct fake executables, the second given its own size, so a partial or wrong install
  // shows up as a byte mismatch.
  std::string oldBytes = FakeExecutable(1), newBytes = FakeExecutable(2, 210000);
  std::string exe = dir / "talu";

  Fixture() { WriteFile(exe, oldBytes); }

  std::shared_ptr<UpdateManager> Manager(std::map<std::string, std::string> v = Running()) {
    UpdateBuild b{std::move(v), dir.path, std::string(kBase), exe, TestPublicKey()};
    return std::make_shared<UpdateManager>(std::move(b), fetcher, fs);
  }

  // The signed comment names the version, unique_id, os and arch of a release. Refusal cases pass
  // another version or os here, so the signature no longer matches the announced release.
  std::string Comment(std::string version = "0.1.0-alpha-10", std::string os = "linux") {
    return "version=" + version + " unique_id=" + std::string(kNewId) + " os=" + os + " arch=amd64";
  }

  // Serves the answer, the download and its signature.
  void Serve(bool patch, std::string comment, std::string version = "0.1.0-alpha-10",
             std::string os = "linux") {
    // new.bin and old.bin exist only to build the patch and to sign the new bytes. The signature
    // covers the final executable, not the download, so patch and whole-file modes share the same
    // signature.
    WriteFile(dir / "new.bin", newBytes);
    WriteFile(dir / "old.bin", oldBytes);
    std::string download = patch ? MakePatch(dir / "old.bin", dir / "new.bin") : newBytes;
    std::string url = std::string(kBase) + (patch ? "/talu.patch" : "/talu");
    bj::object answer{{"has_update", true},
                      {"download_url", url},
                      {"patch", patch},
                      {"size", download.size()},
                      {"release", bj::object{{"version", version},
                                             {"unique_id", kNewId},
                                             {"os", os},
                                             {"arch", "amd64"},
                                             {"platform", "desktop"}}}};
    // The announced size is the download's own length, which lets the oversized-download case
    // exceed it.
    fetcher->responses[CheckURL()] = {200, bj::serialize(answer)};
    fetcher->responses[url] = {200, download};
    fetcher->responses[url + ".minisig"] = {200, SignFile(dir / "new.bin", comment)};
    // Removing the helper files leaves the executable as the folder's only entry, which the
    // refusal test counts.
    std::filesystem::remove(dir / "new.bin");
    std::filesystem::remove(dir / "old.bin");
  }
};

TEST(SelfUpdate, WholeFileAndPatchInstallExactlyTheNewBytes) {
  for (bool patch : {false, true}) {
    SCOPED_TRACE(patch ? "patch" : "whole file");
    Fixture f;
    f.Serve(patch, f.Comment());
    // A stale leftover from an earlier update. The test expects it to be gone afterwards, and no
    // .talu.new to remain either.
    WriteFile(f.dir / ".talu.old", "leftover");
    int finished = 0;
    auto m = f.Manager();
    // The callback counts completions. The returned expected holds an error, or a bool saying
    // whether an update was installed.
    auto done = m->SelfUpdate([&] { ++finished; });
    ASSERT_TRUE(done) << done.error().Message();
    EXPECT_TRUE(*done);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(ReadFile(f.exe) == f.newBytes);
    EXPECT_FALSE(std::filesystem::exists(f.dir / ".talu.old"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / ".talu.new"));
    // The path was resolved once: a second update in the same process writes the same file.
    f.oldBytes = f.newBytes;
    // The installed bytes become the old ones, so the next patch is built against them. The same
    // manager m is reused, and alpha-10 is accepted again, so the version it compares against
    // stays the one it was built with.
    f.newBytes = FakeExecutable(3, 190000);
    f.Serve(patch, f.Comment("0.1.0-alpha-10"), "0.1.0-alpha-10");
    // value_or(false) turns an error into a plain failed assertion.
    ASSERT_TRUE(m->SelfUpdate({}).value_or(false));
    EXPECT_TRUE(ReadFile(f.exe) == f.newBytes);
  }
}

TEST(SelfUpdate, RefusalsLeaveTheExecutableUntouched) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> arrange;
    bool downloads;  // whether the large download may have been requested
  };
  // Each case arranges one fault. Every case must end with an error, no callback, the old bytes in
  // place and nothing else left in the folder.
  const Case cases[] = {
      {"flipped byte in the download",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         // Flips the low bit of one byte. The signature was made over the real bytes, so the check
         // can only fail after the download.
         f.fetcher->responses[std::string(kBase) + "/talu"].body[777] ^= 1;
       },
       true},
      {"signature of another release",
       [](Fixture& f) { f.Serve(false, f.Comment("0.1.0-alpha-11")); }, false},
      {"signature without the release", [](Fixture& f) { f.Serve(false, "timestamp:1"); }, false},
      {"older version, validly signed",
       [](Fixture& f) { f.Serve(false, f.Comment("0.1.0-alpha-8"), "0.1.0-alpha-8"); }, false},
      {"same version",
       [](Fixture& f) { f.Serve(false, f.Comment("0.1.0-alpha-9"), "0.1.0-alpha-9"); }, false},
      {"other platform, validly signed",
       [](Fixture& f) {
         // Correctly signed for windows, so only the os comparison with the running build can
         // refuse it.
         f.Serve(false, f.Comment("0.1.0-alpha-10", "windows"), "0.1.0-alpha-10", "windows");
       },
       false},
      {"no download address",
       [](Fixture& f) {
         // has_update without a download_url, so no request may follow the check.
         f.fetcher->responses[CheckURL()] = {200, R"({"has_update":true})"};
       },
       false},
      {"answer not JSON",
       [](Fixture& f) {
         f.fetcher->responses[CheckURL()] = {200, "<html>"};
       },
       false},
      {"server unreachable", [](Fixture&) {}, false},
      {"missing signature",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         // With no signature response, the large download must never be requested, which
         // downloads=false verifies.
         f.fetcher->responses.erase(std::string(kBase) + "/talu.minisig");
       },
       false},
      {"signature answered with 404",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         f.fetcher->responses[std::string(kBase) + "/talu.minisig"].status = 404;
       },
       false},
      {"oversized signature",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         // Pads the signature with 5000 extra bytes; the case expects a signature of that size to
         // be refused.
         f.fetcher->responses[std::string(kBase) + "/talu.minisig"].body += std::string(5000, '#');
       },
       false},
      {"download answered with 500",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         f.fetcher->responses[std::string(kBase) + "/talu"].status = 500;
       },
       true},
      {"download larger than announced",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         // 2 << 20 adds 2 MiB beyond the size announced in the answer.
         f.fetcher->responses[std::string(kBase) + "/talu"].body += std::string(2 << 20, 'x');
       },
       true},
      {"corrupt patch",
       [](Fixture& f) {
         f.Serve(true, f.Comment());
         // Truncated to 100 bytes, the patch cannot be applied, yet the executable must stay as it
         // was.
         f.fetcher->responses[std::string(kBase) + "/talu.patch"].body.resize(100);
       },
       true},
      {"folder not writable",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         // Here the folder check fails, and downloads=false expects that failure to come before
         // any download.
         f.fs->failOn = "writable";
       },
       false},
      {"write fails",
       [](Fixture& f) {
         f.Serve(false, f.Comment());
         f.fs->failOn = "write";
       },
       true},
      {"rename fails",
       [](Fixture& f) {
         f.Serve(true, f.Comment());
         // Even when the final rename fails after a patch was applied, no temporary file may be
         // left behind.
         f.fs->failOn = "rename";
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f);
    bool finished = false;
    auto done = f.Manager()->SelfUpdate([&] { finished = true; });
    EXPECT_FALSE(done) << "updated";
    EXPECT_FALSE(finished);
    EXPECT_TRUE(ReadFile(f.exe) == f.oldBytes);
    // Exactly one entry, the executable: no temporary, backup or partial file may remain after a
    // refusal.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path), {}), 1);
    // For cases that refuse before downloading, only the check URL and signature URLs may appear
    // among the requests.
    if (!c.downloads) {
      for (const auto& url : f.fetcher->Requests())
        EXPECT_TRUE(url.ends_with(".minisig") || url == CheckURL()) << url;
    }
  }
}

TEST(SelfUpdate, NoUpdateEndsQuietlyAndTheAllZeroIdStillAsks) {
  Fixture f;
  // The check is still sent for kNoReleaseId, and its answer says there is no update.
  f.fetcher->responses[CheckURL(kNoReleaseId)] = {200, R"({"has_update":false})"};
  // FAIL inside the callback turns any call to it into a test failure.
  auto done = f.Manager(Running(kNoReleaseId))->SelfUpdate([] { FAIL(); });
  ASSERT_TRUE(done);
  // A successful result holding false means "no update", not an error.
  EXPECT_FALSE(*done);
  // Only the check request is made.
  EXPECT_EQ(f.fetcher->Requests().size(), 1u);
}

TEST(SelfUpdate, ASecondUpdateWhileOneRunsIsRefused) {
  // A fetcher that holds the first request until the second has been refused.
  struct Blocking : Fetcher {
    // entered tells the test that the first update is inside Get. release holds it there until the
    // second attempts have been refused.
    std::latch entered{1}, release{1};
    Result<long> Get(const std::string&, const FetchLimits&, const BodySink& sink,
                     std::stop_token) override {
      entered.count_down();
      release.wait();
      // After release, answering "no update" lets the first run end without an error, so failures
      // stays 0.
      sink(R"({"has_update":false})");
      return 200;
    }
  };
  auto fetcher = std::make_shared<Blocking>();
  TempDir dir;
  auto m = std::make_shared<UpdateManager>(
      UpdateBuild{Running(), dir.path, std::string(kBase), dir / "talu", TestPublicKey()}, fetcher,
      NewPosixFileSystem());
  auto runner = NewThreadTaskRunner();
  std::atomic<int> failures = 0;
  ASSERT_TRUE(m->StartSelfUpdate(*runner, {}, [&](const Error&) { ++failures; }));
  // Waits until the first update is in progress before trying the others.
  fetcher->entered.wait();
  // Both the scheduled entry point and the direct one are refused while an update runs.
  EXPECT_FALSE(m->StartSelfUpdate(*runner, {}, {}));
  EXPECT_FALSE(m->SelfUpdate({}));
  fetcher->release.count_down();
  EXPECT_TRUE(runner->Shutdown(10s));
  EXPECT_EQ(failures, 0);
}

TEST(UpdateLoop, AnnouncesWithExactlyThreeKeysAfterTheFirstDelay) {
  Fixture f;
  // The answer carries keys (has_update, patch, extra) that must not reach the announcement.
  f.fetcher->responses[CheckURL()] = {
      200,
      R"({"has_update":true,"download_url":"u","size":1048576,"release":{"version":"9"},"patch":true,"extra":1})"};
  RecordingSink sink;
  auto runner = NewThreadTaskRunner();
  f.Manager()->StartUpdateLoop(sink, *runner, {5ms, 5ms});
  // Waiting for three messages shows the loop repeats at its interval; only the first message is
  // inspected.
  ASSERT_TRUE(WaitUntil([&] { return sink.Messages().size() >= 3; }));
  EXPECT_TRUE(runner->Shutdown(10s));
  auto msg = bj::parse(sink.Messages()[0]).as_object();
  EXPECT_EQ(msg.at("messageType"), "SCWorkspaceAction");
  EXPECT_EQ(msg.at("sourceMessageId"), "");
  EXPECT_EQ(msg.at("success"), true);
  auto action = msg.at("action").as_object();
  EXPECT_EQ(action.at("actionName"), "UpdateAvailable");
  // Only download_url, release and size survive into data, serialized in that order.
  EXPECT_EQ(bj::serialize(action.at("data")),
            R"({"download_url":"u","release":{"version":"9"},"size":1048576})");
}

TEST(UpdateLoop, NothingBeforeTheFirstDelayAndStopsAtShutdown) {
  Fixture f;
  f.fetcher->responses[CheckURL()] = {200, R"({"has_update":true})"};
  RecordingSink sink;
  auto runner = NewThreadTaskRunner();
  // Both delays are an hour, so nothing may run before Shutdown, and Shutdown must cut that wait
  // short within ten seconds.
  f.Manager()->StartUpdateLoop(sink, *runner, {1h, 1h});
  EXPECT_TRUE(runner->Shutdown(10s));
  EXPECT_TRUE(f.fetcher->Requests().empty());
  EXPECT_TRUE(sink.Messages().empty());
}

TEST(UpdateLoop, TheAllZeroIdSendsNothingAndNoUpdateIsNotAnnounced) {
  for (auto id : {kNoReleaseId, kReleaseId}) {
    Fixture f;
    f.fetcher->responses[CheckURL(id)] = {200, R"({"has_update":false})"};
    RecordingSink sink;
    auto m = f.Manager(Running(id));
    // CheckUpdate reports no update for both ids. For kNoReleaseId it also sends nothing, since
    // the request list is checked empty at the end.
    EXPECT_FALSE(m->CheckUpdate());
    auto runner = NewThreadTaskRunner();
    m->StartUpdateLoop(sink, *runner, {1ms, 1ms});
    if (id == kReleaseId) {
      // At least three checks prove the loop ran, yet it must still announce nothing.
      ASSERT_TRUE(WaitUntil([&] { return f.fetcher->Requests().size() >= 3; }));
    } else {
      // No request is expected here, so there is nothing to wait for. 50 ms at a 1 ms interval
      // would leave room for many checks.
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(runner->Shutdown(10s));
    EXPECT_TRUE(sink.Messages().empty());
    if (id == kNoReleaseId) {
      EXPECT_TRUE(f.fetcher->Requests().empty());
    }
  }
}

TEST(LatestText, TheAnswerInDisplayFormAndFailuresStayErrors) {
  struct Case {
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {R"({"has_update":false})", "map[has_update:false]"},
      {R"({"b":[1,"x",null],"a":{"d":true,"c":25000000}})",
       "map[a:map[c:2.5e+07 d:true] b:[1 x <nil>]]"},
      {R"({"n":123456,"m":1000000,"s":0.0001,"t":0.00001,"u":1.5,"v":-3})",
       "map[m:1e+06 n:123456 s:0.0001 t:1e-05 u:1.5 v:-3]"},
      {"not json", "map[]"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The status is 500, yet LatestText still returns the body in display form. Keys are sorted,
    // maps and lists are bracketed and null shows as <nil>. Large or tiny numbers take exponent
    // form: 25000000 gives 2.5e+07 and 0.00001 gives 1e-05, while 123456 stays as is. A body that
    // is not JSON gives map[].
    f.fetcher->responses[CheckURL(kNoReleaseId)] = {500, c.body};
    EXPECT_EQ(f.Manager(Running(kNoReleaseId))->LatestText().value_or("?"), c.text);
  }
  // No response is registered for the default id, so the fetch fails and LatestText returns an
  // error.
  Fixture f;
  EXPECT_FALSE(f.Manager()->LatestText());
}

TEST(Versions, OrderAsReleasesDo) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.1.0", "0.1.0", 0},
      {"0.1.1", "0.1.0", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "1.0.0-alpha-75", 1},
      {"0.1.0-alpha-75+20250426", "0.1.0-alpha-9+20250101", 1},
      {"0.1.0-alpha-75+20250426", "0.1.0-alpha-75+20990101", 0},
      {"0.1.0-alpha-1", "0.1.0-beta-1", -1},
      {"", "0.1.0", -1},
  };
  // Each pair is checked in both directions. A suffix after '+' is ignored, and numeric parts
  // compare as numbers (0.10.0 above 0.9.9, alpha-75 above alpha-9). A release outranks its
  // pre-release, and an empty string sorts below any version.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace talu::updater
