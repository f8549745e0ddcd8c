/*
 * Tests the two task runners and the client sink: the thread runner's stop, count and bounded wait
 * at shutdown, the inline runner's synchronous run, the encoding of a message envelope with its
 * body, and a subsystem that reports its background work through the sink as records.
 */
#include "core/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "core/client_sink.h"
#include "core/recording_client_sink.h"

namespace talu {
namespace {

using namespace std::chrono_literals;

TEST(TaskRunner, ShutdownStopsAndJoinsRunningTasks) {
  auto runner = NewThreadTaskRunner();
  std::atomic<int> ended = 0;
  // The latch makes Running() read while all three tasks are inside their loops, not before their
  // threads begin.
  std::latch started(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(runner->Start([&](std::stop_token stop) {
      started.count_down();
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      // This increment comes before the runner's own decrement, so once Shutdown returns true all
      // three increments are visible.
      ++ended;
    }));
  }
  started.wait();
  EXPECT_EQ(runner->Running(), 3u);
  // Requesting stop ends each loop, so the wait finishes well inside the grace.
  EXPECT_TRUE(runner->Shutdown(5s));
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(runner->Running(), 0u);
  EXPECT_FALSE(runner->Start([](std::stop_token) {}));
}

TEST(TaskRunner, ShutdownGivesUpAfterTheGrace) {
  auto runner = NewThreadTaskRunner();
  std::atomic<bool> release = false;
  // This task ignores its token, so only the release flag can end it.
  ASSERT_TRUE(runner->Start([&](std::stop_token) {
    while (!release) std::this_thread::sleep_for(1ms);
  }));
  // The grace runs out with the task still counted; stopping_ stays set, so the second Shutdown
  // after the release only waits.
  EXPECT_FALSE(runner->Shutdown(20ms));
  release = true;
  EXPECT_TRUE(runner->Shutdown(5s));
}

TEST(TaskRunner, InlineRunsAtOnce) {
  auto runner = NewInlineTaskRunner();
  int ran = 0;
  // The inline runner has run the task before Start returns, so ran is already 1 here.
  EXPECT_TRUE(runner->Start([&](std::stop_token) { ++ran; }));
  EXPECT_EQ(ran, 1);
  runner->Shutdown(0ms);
  EXPECT_FALSE(runner->Start([&](std::stop_token) { ++ran; }));
  EXPECT_EQ(ran, 1);
}

TEST(ClientSink, EncodesTheEnvelopeThenTheBody) {
  struct Case {
    std::string_view source;
    Status status;
    std::string_view body;
    std::string_view want;
  };
  const Case cases[] = {
      {"", Ok(), R"({"id":"t1","data":"x"})",
       R"({"messageType":"T","sourceMessageId":"","success":true,"id":"t1","data":"x"})"},
      {"m1", Fail("bad \"x\""), "{}",
       R"({"messageType":"T","sourceMessageId":"m1","success":false,"errorMessage":"bad \"x\""})"},
      {"", Ok(), "", R"({"messageType":"T","sourceMessageId":"","success":true})"},
  };
  // Each status gives success true, or false with errorMessage escaped as JSON; the body's fields
  // follow the envelope, and neither an empty body nor an empty object adds any.
  for (const auto& c : cases)
    EXPECT_EQ(EncodeServerMessage("T", c.source, c.status, c.body), c.want);
}

// A subsystem below the message layer, as the terminal host or the update loop is: it knows
// only the sink and the runner, and pushes the outcome of its background work.
struct Fetch {
  std::string Url;
  int64_t Bytes = 0;
};

class Fetcher {
 public:
  Fetcher(ClientSink& sink, std::shared_ptr<TaskRunner> runner)
      : sink_(sink), runner_(std::move(runner)) {}
  void Start(std::string url, bool fails) {
    // Captures this; with the inline runner the task has ended before Start returns, while the
    // Fetcher is still alive.
    runner_->Start([this, url, fails](std::stop_token) {
      if (fails) {
        sink_.PushRecord("SCFetchDone", Fail("cannot reach {}", url), Fetch{url, 0});
        return;
      }
      sink_.PushRecord("SCFetchDone", Ok(), Fetch{url, 42});
    });
  }

 private:
  ClientSink& sink_;
  std::shared_ptr<TaskRunner> runner_;
};

}  // namespace
}  // namespace talu

namespace talu::json {
template <>
struct JsonFields<Fetch> {
  using T = Fetch;
  // The fields are written in this order, url then bytes, after the envelope.
  static constexpr auto kFields = std::make_tuple(Field("url", &T::Url), Field("bytes", &T::Bytes));
};
}  // namespace talu::json

namespace talu {
namespace {

TEST(ClientSink, ASubsystemBelowTheMessageLayerPushesThroughIt) {
  RecordingClientSink sink;
  Fetcher fetcher(sink, NewInlineTaskRunner());
  fetcher.Start("a", false);
  fetcher.Start("b", true);
  EXPECT_EQ(
      sink.Messages(),
      (std::vector<std::string>{
          R"({"messageType":"SCFetchDone","sourceMessageId":"","success":true,"url":"a","bytes":42})",
          R"({"messageType":"SCFetchDone","sourceMessageId":"","success":false,"errorMessage":"cannot reach b","url":"b","bytes":0})"}));
}

}  // namespace
}  // namespace talu
