/*
 * Exercises SessionSnapshotStore against a fresh temporary folder per test. The cases cover a
 * round trip with pruning and owner-only modes, loads of named keys, refused saves that leave the
 * last snapshot intact, and a corrupt layout being set aside. Results are checked through Load,
 * except where file modes or the renamed file are read directly.
 */
#include "repos/session_snapshot_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repos/test_dir.h"

namespace talu {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;

class SessionSnapshotStoreTest : public ::testing::Test {
 protected:
  talu::testing::TestDir dir_;
};

TEST_F(SessionSnapshotStoreTest, SavedStateAndTextsComeBackAndStayPrivate) {
  SessionSnapshotStore store(dir_.Path());
  // q2 is neither kept nor resent by the next save, so that save removes its file; q1 survives
  // only because it is listed in keep.
  ASSERT_TRUE(store.Save(R"({"v":1})", {{"q1", "select 1"}, {"q2", "select 2"}}, {}));
  // A later save sends only what changed; kept keys survive, the rest go.
  ASSERT_TRUE(store.Save(R"({"v":2})", {{"q3", "select 3"}}, {"q1"}));

  // A new store on the same folder shows that the snapshot comes back from disk, not from the
  // first object.
  auto snap = SessionSnapshotStore(dir_.Path()).Load();
  EXPECT_EQ(snap.State, R"({"v":2})");
  EXPECT_TRUE(snap.Notice.empty());
  // Texts come back sorted by key because Load got no key list.
  EXPECT_THAT(snap.Texts,
              ElementsAre(Field(&SnapshotText::Key, "q1"), Field(&SnapshotText::Key, "q3")));
  EXPECT_EQ(snap.Texts[0].Text, "select 1");
  EXPECT_EQ(dir_.Mode("workspace-state.json"), 0600u);
  EXPECT_EQ(dir_.Mode("workspace-state/q1.txt"), 0600u);
  // The folder mode comes from the chmod after create_directories, whatever the process umask.
  EXPECT_EQ(dir_.Mode("workspace-state"), 0700u);
}

TEST_F(SessionSnapshotStoreTest, NamedKeysReadOnlyThoseTexts) {
  SessionSnapshotStore store(dir_.Path());
  ASSERT_TRUE(store.Save(R"({"v":1})", {{"q1", "select 1"}, {"q2", "select 2"}}, {}));
  // The cases cover an empty key list, which still returns the layout but no texts; duplicate keys
  // kept in first-seen order; and missing or path-like keys being skipped.
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {}},
      {{"q2"}, {"q2"}},
      {{"q2", "q1", "q2"}, {"q2", "q1"}},
      {{"missing", "../connections", "q1"}, {"q1"}},
  };
  for (const auto& c : cases) {
    // One store serves every case, since a load over a valid layout changes no files.
    auto snap = store.Load(c.keys);
    EXPECT_EQ(snap.State, R"({"v":1})");
    std::vector<std::string> got;
    for (const auto& t : snap.Texts) got.push_back(t.Key);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.keys);
  }
  EXPECT_EQ(store.Load(std::vector<std::string>{"q1"}).Texts[0].Text, "select 1");
}

TEST_F(SessionSnapshotStoreTest, RefusedSavesLeaveTheLastSnapshotAsItWas) {
  SessionSnapshotStore store(dir_.Path());
  ASSERT_TRUE(store.Save(R"({"v":1})", {{"q1", "a"}}, {}));
  // Every case fails the checks before any write; "../connections" and "a/b" would otherwise lead
  // a path out of the texts folder or into a subfolder.
  struct Case {
    std::string state;
    std::vector<SnapshotText> texts;
    std::vector<std::string> keep;
    const char* error;
  } cases[] = {
      {"[1,2]", {}, {}, "not a JSON object"},
      {"{", {}, {}, "not a JSON object"},
      {"{}", {{"../connections", "x"}}, {}, "invalid text key"},
      {"{}", {{"", "x"}}, {}, "invalid text key"},
      {"{}", {}, {"a/b"}, "invalid text key"},
  };
  for (const auto& c : cases) {
    auto saved = store.Save(c.state, c.texts, c.keep);
    ASSERT_FALSE(saved) << c.state;
    EXPECT_THAT(saved.error().Message(), HasSubstr(c.error));
  }
  auto snap = store.Load();
  EXPECT_EQ(snap.State, R"({"v":1})");
  ASSERT_EQ(snap.Texts.size(), 1u);
  // Had the "../connections" key reached a path, its file would have landed here, beside the texts
  // folder.
  EXPECT_FALSE(dir_.Has("connections.txt"));
}

TEST_F(SessionSnapshotStoreTest, UnreadableStateIsSetAsideWithANotice) {
  // Truncated JSON, so parsing fails and the layout is set aside.
  dir_.Write("workspace-state.json", "{\"panes\": [tru");
  SessionSnapshotStore store(dir_.Path());
  auto snap = store.Load();
  EXPECT_TRUE(snap.State.empty());
  EXPECT_THAT(snap.Notice, HasSubstr("workspace-state.json.broken"));
  EXPECT_EQ(dir_.Read("workspace-state.json.broken"), "{\"panes\": [tru");
  // After the rename the original name is gone, so the next Load finds no layout and gives no
  // notice.
  EXPECT_FALSE(dir_.Has("workspace-state.json"));
  // The next start is clean and says nothing.
  EXPECT_TRUE(store.Load().Notice.empty());
}

}  // namespace
}  // namespace talu
