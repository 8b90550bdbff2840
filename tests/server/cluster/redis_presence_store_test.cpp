// The Redis presence store against a real server: clients counted once across stores (as
// across instances), expiry, concurrency, Redis going away and coming back.
#include <gtest/gtest.h>

#include <thread>

#include "server/redis_presence_store.h"
#include "tests/server/cluster/shared_servers.h"

namespace talmeric::service {
namespace {

using talmeric::testing::eventually;
using testing::servers;

class RedisPresenceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!servers().redis_up) GTEST_SKIP() << "Redis could not be started";
    ASSERT_TRUE(servers().redis.command({"FLUSHALL"}));
  }

  static std::unique_ptr<redis_presence_store> open_store() {
    std::string error;
    const auto address = parse_redis_url(servers().redis.url(), error);
    EXPECT_TRUE(address) << error;
    redis_presence_store::settings settings;
    settings.address = address.value_or(redis_address{});
    settings.retry_pause = std::chrono::milliseconds(200);
    return std::make_unique<redis_presence_store>(std::move(settings));
  }
};

TEST_F(RedisPresenceStore, TwoStoresCountEachClientOnce) {
  const auto first = open_store();
  const auto second = open_store();
  EXPECT_EQ(first->online(), 0u);
  EXPECT_EQ(first->seen("a"), 1u);
  EXPECT_EQ(second->seen("b"), 2u);
  EXPECT_EQ(first->seen("b"), 2u);
  EXPECT_EQ(second->seen("a"), 2u);
  EXPECT_EQ(second->online(), 2u);
  EXPECT_TRUE(first->reachable());
}

TEST_F(RedisPresenceStore, ForgetsClientsSeenBeforeTheWindow) {
  const auto store = open_store();
  // Seen at the epoch: long gone. Seen a moment ago by the server's clock: still online.
  ASSERT_TRUE(servers().redis.command({"ZADD", "talmeric:online", "0", "gone"}));
  ASSERT_TRUE(
      servers().redis.command({"EVAL",
                               "local t = redis.call('TIME') "
                               "return redis.call('ZADD', KEYS[1], t[1] * 1000 - 25000, 'recent')",
                               "1", "talmeric:online"}));
  EXPECT_EQ(store->seen("new"), 2u);
}

TEST_F(RedisPresenceStore, ConcurrentClientsAreCountedExactly) {
  const auto first = open_store();
  const auto second = open_store();
  constexpr int THREADS = 4;
  constexpr int CLIENTS = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int c = 0; c < CLIENTS; ++c) {
        // Each client twice, once through each store.
        first->seen("client-" + std::to_string(t) + "-" + std::to_string(c));
        second->seen("client-" + std::to_string(t) + "-" + std::to_string(c));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(first->online(), static_cast<std::size_t>(THREADS * CLIENTS));
}

TEST_F(RedisPresenceStore, AnswersTheLastCountWhileRedisIsDown) {
  const auto store = open_store();
  store->seen("a");
  EXPECT_EQ(store->seen("b"), 2u);

  ASSERT_TRUE(servers().redis.stop());
  EXPECT_EQ(store->seen("c"), 2u);
  EXPECT_EQ(store->online(), 2u);
  EXPECT_FALSE(store->reachable());

  ASSERT_TRUE(servers().redis.start_again());
  // A restarted Redis without persistence has forgotten everyone.
  EXPECT_TRUE(eventually([&] { return store->seen("d") == 1u; }, std::chrono::seconds(30)));
  EXPECT_TRUE(store->reachable());
}

TEST(ParseRedisUrl, ReadsHostPortPasswordAndDatabase) {
  struct {
    std::string url;
    bool ok;
    std::string host;
    int port;
    std::string password;
    int database;
  } cases[] = {
      {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380, "", 0},
      {"redis://cache", true, "cache", 6379, "", 0},
      {"redis://:pw@cache:7000/2", true, "cache", 7000, "pw", 2},
      {"redis://user:pw@cache", true, "cache", 6379, "pw", 0},
      {"redis://[::1]:6390", true, "::1", 6390, "", 0},
      {"http://cache:6379", false, "", 0, "", 0},
      {"redis://", false, "", 0, "", 0},
      {"redis://cache:0", false, "", 0, "", 0},
      {"redis://cache:99999", false, "", 0, "", 0},
      {"redis://cache:x", false, "", 0, "", 0},
      {"redis://cache/x", false, "", 0, "", 0},
      {"redis://[::1", false, "", 0, "", 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto address = parse_redis_url(c.url, error);
    ASSERT_EQ(address.has_value(), c.ok) << c.url;
    if (!address) {
      EXPECT_FALSE(error.empty()) << c.url;
      continue;
    }
    EXPECT_EQ(address->host, c.host) << c.url;
    EXPECT_EQ(address->port, c.port) << c.url;
    EXPECT_EQ(address->password, c.password) << c.url;
    EXPECT_EQ(address->database, c.database) << c.url;
  }
  EXPECT_EQ(redact_presence_url("redis://:pw@cache:7000/2"), "redis://***@cache:7000/2");
  EXPECT_EQ(redact_presence_url("redis://cache:7000"), "redis://cache:7000");
}

}  // namespace
}  // namespace talmeric::service
