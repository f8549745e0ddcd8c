/*
 * Exercises WsRegistry through FakePage, which records each message text it accepts and refuses
 * any beyond its limit. The tests check that a broadcast keeps the same order on every page and
 * removes and aborts a full one, that a given-up text reaches a page without a copy, that SendTo
 * stops once a page is unregistered, and that Close aborts pages and refuses new ones.
 */
#include "shell/ws_registry.h"

#include <gtest/gtest.h>

namespace talu::shell {
namespace {

// A page that keeps what it was sent and holds at most `limit` messages.
class FakePage : public WsPage {
 public:
  FakePage(std::string peer, size_t limit) : peer_(std::move(peer)), limit_(limit) {}
  bool Enqueue(const SharedText& m) override {
    // Refusing at got.size() >= limit_ means a page with limit 2 accepts "0" and "1" and refuses
    // "2".
    if (got.size() >= limit_) return false;
    got.emplace_back(m.text);
    return true;
  }
  void Abort() override { aborted = true; }
  size_t Queued() override { return got.size(); }
  const std::string& Peer() const override { return peer_; }

  std::vector<std::string> got;
  bool aborted = false;

 private:
  std::string peer_;
  size_t limit_;
};

// The third broadcast finds slow full, so slow is removed and aborted; "3" then reaches only a and
// c, leaving two registered pages.
TEST(WsRegistryTest, BroadcastReachesEveryPageAndDropsAFullOne) {
  WsRegistry r;
  auto a = std::make_shared<FakePage>("a", 100);
  auto slow = std::make_shared<FakePage>("slow", 2);
  auto c = std::make_shared<FakePage>("c", 100);
  for (const auto& p : {a, slow, c}) ASSERT_TRUE(r.Register(p));
  for (int i = 0; i < 4; ++i) r.Broadcast(std::to_string(i));
  EXPECT_EQ(a->got, (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(c->got, a->got);
  EXPECT_EQ(slow->got, (std::vector<std::string>{"0", "1"}));
  EXPECT_TRUE(slow->aborted);
  EXPECT_FALSE(a->aborted);
  EXPECT_EQ(r.Count(), 2u);
}

// A text the caller gives up is queued as it is: the page gets the very buffer, not a copy.
TEST(WsRegistryTest, GivenUpTextIsQueuedWithoutCopy) {
  // Keeps the SharedText itself instead of copying its text, so the test can compare buffer
  // addresses.
  struct KeepingPage : FakePage {
    using FakePage::FakePage;
    bool Enqueue(const SharedText& m) override {
      kept = m;
      return true;
    }
    SharedText kept;
  };
  WsRegistry r;
  auto page = std::make_shared<KeepingPage>("a", 100);
  r.Register(page);
  // A megabyte string keeps its characters on the heap, so moving it keeps their address.
  std::string text(1 << 20, 'x');
  const char* bytes = text.data();
  r.Broadcast(SharedText::Take(std::move(text)));
  ASSERT_TRUE(page->kept.owner);
  EXPECT_EQ(page->kept.text.data(), bytes);
  EXPECT_EQ(page->kept.text.size(), size_t{1} << 20);
  const std::string kept = "kept";
  r.Broadcast(kept);
  EXPECT_EQ(page->kept.text, "kept");
  // The std::string overload copies: the page sees another buffer and the caller's string is
  // unchanged.
  EXPECT_NE(page->kept.text.data(), kept.data());
  EXPECT_EQ(kept, "kept");
}

TEST(WsRegistryTest, SendToReachesOnePageWhileRegistered) {
  WsRegistry r;
  auto a = std::make_shared<FakePage>("a", 100);
  auto b = std::make_shared<FakePage>("b", 100);
  r.Register(a);
  r.Register(b);
  r.SendTo(b.get(), "only b");
  EXPECT_TRUE(a->got.empty());
  EXPECT_EQ(b->got, std::vector<std::string>{"only b"});
  // After this, neither SendTo nor Broadcast reaches b, while a still gets the broadcast.
  r.Unregister(b.get());
  r.SendTo(b.get(), "gone");
  r.Broadcast("all");
  EXPECT_EQ(b->got, std::vector<std::string>{"only b"});
  EXPECT_EQ(a->got, std::vector<std::string>{"all"});
}

TEST(WsRegistryTest, CloseAbortsPagesAndRefusesNewOnes) {
  WsRegistry r;
  auto a = std::make_shared<FakePage>("a", 100);
  r.Register(a);
  auto closed = r.Close();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_TRUE(a->aborted);
  // Close also emptied the registry, so Count is zero and a late page is refused.
  EXPECT_FALSE(r.Register(std::make_shared<FakePage>("late", 100)));
  EXPECT_EQ(r.Count(), 0u);
}

}  // namespace
}  // namespace talu::shell
