/*
 * Each case builds a fresh Flags helper, parses an argument list and compares the bound variables
 * and the positional arguments. Cases ending in an error or in help check only the outcome. A
 * second test pins the whole usage text and one error message.
 */
#include "app/flag_set.h"

#include <gtest/gtest.h>

namespace talu::app {
namespace {

struct Flags {
  std::string data, level;
  int64_t port = 0;
  bool version = false;
  // The fields above are constructed before the FlagSet whose registrations point at them, and
  // each Flags owns its own variables, so cases share no state.
  FlagSet set{"talu"};
  Flags() {
    set.String("data-dir", &data, "/def", "Data directory");
    set.String("log-level", &level, "exceptions", "Log level");
    set.Int("port", &port, 4575, "Port to listen on");
    set.Bool("version", &version, false, "Print version");
  }
};

TEST(FlagSetTest, ParsesForms) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string data;
    int64_t port;
    bool version;
    std::vector<std::string> rest;
  };
  using O = FlagSet::Outcome;
  // In the second case, parsing stops at "server", so "-port 1" stays positional and the port
  // keeps 4575. In the fourth case, "--" is dropped and the following "-port" is positional.
  const Case cases[] = {
      {{}, O::kOk, "/def", 4575, false, {}},
      {{"-data-dir", "/x", "server", "-port", "1"},
       O::kOk,
       "/x",
       4575,
       false,
       {"server", "-port", "1"}},
      {{"-data-dir=/y", "--port=7", "-version"}, O::kOk, "/y", 7, true, {}},
      {{"-version=false", "--", "-port"}, O::kOk, "/def", 4575, false, {"-port"}},
      {{"-data-dir="}, O::kOk, "", 4575, false, {}},
      {{"-nope"}, O::kError, "/def", 4575, false, {}},
      {{"-port", "x"}, O::kError, "/def", 4575, false, {}},
      {{"-data-dir"}, O::kError, "/def", 4575, false, {}},
      {{"-h"}, O::kHelp, "/def", 4575, false, {}},
      {{"-help"}, O::kHelp, "/def", 4575, false, {}},
  };
  for (const auto& c : cases) {
    Flags f;
    EXPECT_EQ(f.set.Parse(c.args), c.outcome) << ::testing::PrintToString(c.args);
    if (c.outcome != O::kOk) continue;
    EXPECT_EQ(f.data, c.data);
    EXPECT_EQ(f.port, c.port);
    EXPECT_EQ(f.version, c.version);
    EXPECT_EQ(f.set.Args(), c.rest);
  }
}

TEST(FlagSetTest, UsageText) {
  Flags f;
  // Every name has more than one letter, so each usage sits on its own indented line. The version
  // default is false, so it shows no default.
  EXPECT_EQ(f.set.Usage(),
            "Usage of talu:\n"
            "  -data-dir string\n    \tData directory (default \"/def\")\n"
            "  -log-level string\n    \tLog level (default \"exceptions\")\n"
            "  -port int\n    \tPort to listen on (default 4575)\n"
            "  -version\n    \tPrint version\n");
  Flags g;
  g.set.Parse({"-nope"});
  EXPECT_EQ(g.set.ErrorText(), "flag provided but not defined: -nope");
}

}  // namespace
}  // namespace talu::app
