/*
 * Runs real bash, head, tr and touch children to check Run's captured streams and exit-status
 * text, and that StartDetached starts a program or reports one it cannot find.
 */
#include "core/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace talu::process {
namespace {

TEST(ProcessTest, CapturesBothStreamsAndTheExitStatus) {
  auto ok = process::Run({"bash", "-c", "echo out; echo err >&2"});
  EXPECT_TRUE(ok.Run);
  EXPECT_EQ(ok.Stdout, "out\n");
  EXPECT_EQ(ok.Stderr, "err\n");

  // A failing exit still keeps the output written before it.
  auto failed = process::Run({"bash", "-c", "echo partial; exit 3"});
  ASSERT_FALSE(failed.Run);
  EXPECT_EQ(failed.Run.error().Message(), "exit status 3");
  EXPECT_EQ(failed.Stdout, "partial\n");

  // cat ends at once on the empty input, so only done is printed.
  auto input = process::Run({"bash", "-c", "cat; echo done"});  // standard input is empty
  EXPECT_EQ(input.Stdout, "done\n");

  // 1 << 20 is 1048576, the byte count head emits below once tr turns its NUL bytes into z.
  std::string large(1 << 20, 'z');
  auto big = process::Run({"bash", "-c",
                           "head -c 1048576 /dev/zero | tr '\\0' z; head -c 70000 "
                           "/dev/zero >&2"});
  EXPECT_EQ(big.Stdout, large);
  EXPECT_EQ(big.Stderr.size(), 70000u);
}

TEST(ProcessTest, AMissingProgramIsAnError) {
  auto missing = process::Run({"talu-no-such-program-here"});
  ASSERT_FALSE(missing.Run);
  EXPECT_EQ(missing.Run.error().Message(),
            "exec: \"talu-no-such-program-here\": executable file not found in $PATH");
  EXPECT_FALSE(StartDetached({"talu-no-such-program-here"}));
}

TEST(ProcessTest, DetachedProgramsRunOnTheirOwn) {
  auto marker = std::filesystem::temp_directory_path() / "talu-detached-marker";
  // Removed first so a marker left over from an earlier run cannot pass the check.
  std::filesystem::remove(marker);
  ASSERT_TRUE(StartDetached({"touch", marker.string()}));
  // StartDetached returns before the child has run, so the test polls up to 500 times at 10 ms,
  // about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
}

}  // namespace
}  // namespace talu::process
