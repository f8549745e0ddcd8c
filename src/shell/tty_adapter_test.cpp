#include "shell/tty_adapter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace talu::shell {
namespace {

// Many threads sending at once never interleave inside a frame.
TEST(TtyAdapterTest, ConcurrentSendsKeepFramesWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* out = fdopen(fds[1], "w");
  std::FILE* in = fdopen(fds[0], "r");
  std::FILE* empty = fmemopen(nullptr, 1, "r");
  TtyAdapter tty(empty, out);
  std::thread starter([&] { tty.Start(); });  // installs the writer, then sees end of input
  starter.join();

  constexpr int kThreads = 8, kPerThread = 300;
  std::vector<std::string> frames;
  std::thread reader(
      [&] { ReadFrameStream(in, [&](const std::string& p) { frames.push_back(p); }); });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Sizes around the stdio buffer size, with multi-byte text.
        std::string body(static_cast<size_t>((i * 37 + t * 101) % 9000), 'x');
        tty.SendToClient(R"({"t":)" + std::to_string(t) + R"(,"i":)" + std::to_string(i) +
                         R"(,"s":"é)" + body + R"("})");
      }
    });
  }
  for (auto& s : senders) s.join();
  std::fclose(out);
  reader.join();
  std::fclose(in);
  std::fclose(empty);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const auto& f : frames) {
    boost::system::error_code ec;
    auto v = boost::json::parse(f, ec);
    ASSERT_FALSE(ec) << f.substr(0, 80);
    int t = static_cast<int>(v.at("t").as_int64());
    EXPECT_EQ(v.at("i").as_int64(), next[t]++);  // each sender's frames stay in its order
  }
}

}  // namespace
}  // namespace talu::shell
