// The Redis presence store against a real server: clients counted once across stores (as
// across instances), expiry, concurrency, Redis going away and coming back.
#include <gtest/gtest.h>

#include <thread>

#include "server/presence/redis_presence_store.h"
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

// Makes Redis see the window as passed for member and address: the member's last visit
// 31 s ago, the address's key expired.
void let_window_pass(const std::string& member, const std::string& address) {
  ASSERT_TRUE(servers().redis.command(
      {"EVAL",
       "local t = redis.call('TIME') "
       "return redis.call('ZADD', KEYS[1], 'XX', t[1] * 1000 - 31000, ARGV[1])",
       "1", "talmeric:online", member}));
  ASSERT_TRUE(servers().redis.command({"PEXPIRE", "talmeric:cookieless:" + address, "1"}));
  ASSERT_TRUE(eventually(
      [&] {
        return servers().redis.command({"EXISTS", "talmeric:cookieless:" + address}) == "0\n";
      },
      std::chrono::seconds(10)));
}

TEST_F(RedisPresenceStore, CookielessClientsCountOncePerAddressAcrossStores) {
  const auto first = open_store();
  const auto second = open_store();
  // Each request without the cookie brings a new client key; only the first from an
  // address within the window is counted, whichever store (instance) takes it.
  EXPECT_EQ(first->seen_without_cookie("c1", "198.51.100.1"), 1u);
  EXPECT_EQ(second->seen_without_cookie("c2", "198.51.100.1"), 1u);
  EXPECT_EQ(first->seen_without_cookie("c3", "198.51.100.1"), 1u);
  EXPECT_EQ(second->seen_without_cookie("c4", "2001:db8::1"), 2u);
  EXPECT_EQ(first->seen_without_cookie("c5", "2001:db8::1"), 2u);
  EXPECT_EQ(first->seen("with-cookie"), 3u);
  // The address is remembered for the window, no longer.
  const auto ttl = servers().redis.command({"PTTL", "talmeric:cookieless:198.51.100.1"});
  ASSERT_TRUE(ttl);
  EXPECT_GT(std::stoll(*ttl), 0);
  EXPECT_LE(std::stoll(*ttl), 30000);

  let_window_pass("c1", "198.51.100.1");
  EXPECT_EQ(second->seen_without_cookie("c6", "198.51.100.1"), 3u);  // c4, with-cookie, c6
  EXPECT_EQ(first->seen_without_cookie("c7", "198.51.100.1"), 3u);
}

TEST_F(RedisPresenceStore, AnAddressCannotChangeWhatRuns) {
  const auto store = open_store();
  ASSERT_EQ(store->seen("kept"), 1u);
  const std::string hostile[] = {
      "x') redis.call('FLUSHALL') --",
      "x\r\nFLUSHALL\r\n",
      "*1\r\n$8\r\nFLUSHALL\r\n",
      std::string("a\0b", 3),
  };
  std::size_t expected = 1;
  for (const std::string& address : hostile) {
    const std::string client = "client-" + std::to_string(expected++);
    EXPECT_EQ(store->seen_without_cookie(client, address), expected);
  }
  // Nothing was flushed, and each address is one key of its own: the set and four keys.
  EXPECT_EQ(store->online(), expected);
  EXPECT_EQ(servers().redis.command({"DBSIZE"}), "5\n");
  EXPECT_EQ(servers().redis.command({"EXISTS", "talmeric:cookieless:" + hostile[1]}), "1\n");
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
