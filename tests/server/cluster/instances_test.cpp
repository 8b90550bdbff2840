// Several talmeric-service instances sharing PostgreSQL and Redis, behind nginx with the
// project's proxy settings: counts add up, clients are counted once, and an instance,
// PostgreSQL or Redis going away loses no answered use.
#include <gtest/gtest.h>

#include <signal.h>
#include <fstream>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "server/results/result_document.h"
#include "tests/server/cluster/shared_servers.h"
#include "tests/server/http_client.h"
#include "tests/server/result_samples.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using talmeric::testing::count_page_numbers;
using talmeric::testing::eventually;
using talmeric::testing::http_answer;
using talmeric::testing::http_get;
using talmeric::testing::nginx_front;
using talmeric::testing::online_json_number;
using talmeric::testing::service_instance;
using testing::fresh_database_url;
using testing::servers;

constexpr const char* COUNT = "/count/count.asp?id=35001";
constexpr auto BOUND = std::chrono::seconds(60);
// Client addresses, as nginx names them to the instances (which trust 127.0.0.1).
constexpr const char* FROM_FIRST = "X-Forwarded-For: 198.51.100.10\r\n";
constexpr const char* FROM_SECOND = "X-Forwarded-For: 198.51.100.11\r\n";

// Hits on the counter from a few threads until stopped; every answer is kept.
class counter_load {
 public:
  explicit counter_load(std::uint16_t port, int threads = 4) {
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([this, port] {
        while (!stop_) {
          const http_answer answer = http_get(port, COUNT);
          std::lock_guard lock(mutex_);
          if (answer.status == 200) {
            const auto numbers = count_page_numbers(answer.body);
            totals_.push_back(numbers ? numbers->second : -1);
          } else {
            ++statuses_[answer.status];
          }
        }
      });
    }
  }
  ~counter_load() { finish(); }

  void finish() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  std::size_t answered() {
    std::lock_guard lock(mutex_);
    return totals_.size();
  }
  int refused(int status) {
    std::lock_guard lock(mutex_);
    return statuses_[status];
  }
  std::vector<long long> totals() {
    std::lock_guard lock(mutex_);
    return totals_;
  }
  std::string statuses() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& [status, count] : statuses_) {
      text += std::to_string(status) + ":" + std::to_string(count) + " ";
    }
    return text;
  }
  std::size_t threads() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<long long> totals_;
  std::map<int, int> statuses_;
  std::vector<std::thread> threads_;
};

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!servers().postgres_up || !servers().redis_up || !nginx_front::available()) {
      GTEST_SKIP() << "PostgreSQL, Redis or nginx could not be started";
    }
    url_ = fresh_database_url();
    ASSERT_FALSE(url_.empty());
    ASSERT_TRUE(servers().redis.command({"FLUSHALL"}));
    // Every instance signs presence cookies with the same key.
    std::ofstream(keys_.file("cookie-key")) << "a key shared by the instances of this test\n";
    for (auto& instance : instances_) {
      ASSERT_TRUE(instance.start(
          TALMERIC_SERVICE_BINARY,
          {"--database-url", url_, "--presence-url", servers().redis.url(), "--trusted-proxy",
           "127.0.0.1", "--cookie-key-file", keys_.file("cookie-key")}));
    }
    ASSERT_TRUE(front_.start(TALMERIC_DEPLOY_FOLDER, {instances_[0].port(), instances_[1].port()}));
  }

  long long stored_results() {
    const auto out =
        servers().postgres.query("SELECT count(*) FROM results", url_.substr(url_.rfind('/') + 1));
    return out ? std::stoll(*out) : -1;
  }

  long long stored_total() {
    const auto out = servers().postgres.query("SELECT coalesce(sum(uses), 0) FROM total_uses",
                                              url_.substr(url_.rfind('/') + 1));
    return out ? std::stoll(*out) : -1;
  }

  // Every answered use has its own total, none above what is stored, and the stored
  // total exceeds the answered uses by at most the uses that were cut off unanswered.
  void expect_no_answered_use_lost(counter_load& load, std::size_t unanswered_bound) {
    std::vector<long long> totals = load.totals();
    std::sort(totals.begin(), totals.end());
    EXPECT_EQ(std::adjacent_find(totals.begin(), totals.end()), totals.end())
        << "two answers carry the same total";
    ASSERT_FALSE(totals.empty());
    EXPECT_GT(totals.front(), 0);
    const long long stored = stored_total();
    EXPECT_LE(totals.back(), stored);
    EXPECT_GE(stored, static_cast<long long>(totals.size()));
    EXPECT_LE(stored, static_cast<long long>(totals.size() + unanswered_bound))
        << "statuses other than 200: " << load.statuses();
  }

  std::string url_;
  talmeric::testing::temporary_folder keys_;
  service_instance instances_[2];
  nginx_front front_;
};

TEST_F(Instances, CountsThroughTwoInstancesAddUpExactly) {
  counter_load load(front_.port());
  EXPECT_TRUE(eventually([&] { return load.answered() >= 400; }, BOUND));
  load.finish();
  EXPECT_EQ(load.refused(0) + load.refused(502) + load.refused(503), 0) << load.statuses();
  std::vector<long long> totals = load.totals();
  std::sort(totals.begin(), totals.end());
  for (std::size_t i = 0; i < totals.size(); ++i) {
    ASSERT_EQ(totals[i], static_cast<long long>(i + 1)) << "a total is missing or repeated";
  }
  EXPECT_EQ(stored_total(), static_cast<long long>(totals.size()));
  // Both instances took a share (nginx balances round robin).
  const auto direct_first = count_page_numbers(http_get(instances_[0].port(), COUNT).body);
  const auto direct_second = count_page_numbers(http_get(instances_[1].port(), COUNT).body);
  ASSERT_TRUE(direct_first && direct_second);
  EXPECT_EQ(direct_second->second, direct_first->second + 1);
}

TEST_F(Instances, PresenceCountsEachClientOnceOverBothInstances) {
  // One client on each instance (from two addresses: a first request carries no cookie),
  // then each on the other one: two clients.
  const http_answer a = http_get(instances_[0].port(), "/online/count", {}, FROM_FIRST);
  const http_answer b = http_get(instances_[1].port(), "/online/count", {}, FROM_SECOND);
  ASSERT_FALSE(a.set_cookie.empty());
  ASSERT_FALSE(b.set_cookie.empty());
  EXPECT_EQ(online_json_number(a.body), 1);
  EXPECT_EQ(online_json_number(b.body), 2);
  EXPECT_EQ(online_json_number(http_get(instances_[1].port(), "/online/count", a.set_cookie).body),
            2);
  EXPECT_EQ(online_json_number(http_get(instances_[0].port(), "/online/count", b.set_cookie).body),
            2);
  // Through nginx, to whichever instance, a known client is still one of two.
  for (int i = 0; i < 4; ++i) {
    const http_answer page = http_get(front_.port(), "/online.htm", a.set_cookie);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("zxrsts\">2</label>"), std::string::npos);
  }
}

TEST_F(Instances, CookielessClientsAreKnownByTheAddressTheTrustedProxyNames) {
  // The instances trust 127.0.0.1, where these requests come from: each forwarded
  // address counts once, however often it asks without a cookie and whichever instance
  // it asks.
  auto online_from = [&](int instance, const std::string& address) {
    const http_answer answer = http_get(instances_[instance].port(), "/online/count", {},
                                        "X-Forwarded-For: " + address + "\r\n");
    EXPECT_FALSE(answer.set_cookie.empty());
    return online_json_number(answer.body);
  };
  EXPECT_EQ(online_from(0, "198.51.100.1"), 1);
  EXPECT_EQ(online_from(1, "198.51.100.1"), 1);
  EXPECT_EQ(online_from(0, "198.51.100.1"), 1);
  EXPECT_EQ(online_from(1, "198.51.100.2"), 2);
  EXPECT_EQ(online_from(0, "198.51.100.2"), 2);
  EXPECT_EQ(online_from(1, "198.51.100.1"), 2);

  // Once the window has passed (every client's last visit 31 s ago by Redis's clock) and
  // the first address's note has expired, that address counts again, once; the second,
  // still noted, does not.
  ASSERT_TRUE(
      servers().redis.command({"EVAL",
                               "local t = redis.call('TIME') local old = t[1] * 1000 - 31000 "
                               "for _, m in ipairs(redis.call('ZRANGE', KEYS[1], 0, -1)) do "
                               "redis.call('ZADD', KEYS[1], 'XX', old, m) end return 1",
                               "1", "talmeric:online"}));
  ASSERT_TRUE(servers().redis.command({"PEXPIRE", "talmeric:cookieless:198.51.100.1", "1"}));
  ASSERT_TRUE(eventually(
      [] {
        return servers().redis.command({"EXISTS", "talmeric:cookieless:198.51.100.1"}) == "0\n";
      },
      BOUND));
  EXPECT_EQ(online_from(1, "198.51.100.1"), 1);
  EXPECT_EQ(online_from(0, "198.51.100.1"), 1);
  EXPECT_EQ(online_from(0, "198.51.100.2"), 1);
}

TEST_F(Instances, AResultSubmittedThroughOneInstanceShowsOnTheOther) {
  const std::string body = testing::sample_result(7, "AMD EPYC 7B13", 900).dump();
  std::string reason;
  const std::optional<result_document> result = parse_result(body, reason);
  ASSERT_TRUE(result) << reason;
  auto submit = [&](std::uint16_t port) {
    return testing::status_of(testing::raw_exchange(
        port,
        "POST /results HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Connection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body));
  };
  ASSERT_EQ(submit(instances_[0].port()), 201);
  EXPECT_EQ(stored_results(), 1);

  // The other instance finds it in the database at once, and has it in its pages (read
  // in from the database in the background) within a moment.
  const std::string page_of_result = "/results/" + result->id;
  const std::string final_score =
      "id=\"final-score\">" + std::to_string(result->final_score) + "</span>";
  const http_answer page = http_get(instances_[1].port(), page_of_result);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(final_score), std::string::npos) << page.body;
  EXPECT_TRUE(eventually(
      [&] {
        const std::string listed = http_get(instances_[1].port(), "/results.json").body;
        return listed.find("\"total\":1") != std::string::npos &&
               listed.find("\"id\":\"" + result->id + "\"") != std::string::npos;
      },
      BOUND));
  EXPECT_NE(http_get(instances_[1].port(), "/results").body.find("AMD EPYC 7B13"),
            std::string::npos);
  // Through nginx, whichever instance answers.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(http_get(front_.port(), page_of_result).body.find(final_score), std::string::npos);
  }
  // One id is stored once, whichever instance is asked again.
  EXPECT_EQ(submit(instances_[1].port()), 409);
  EXPECT_EQ(stored_results(), 1);
}

TEST_F(Instances, AResultIsRefusedWhilePostgresIsDownAndNothingIsStored) {
  const std::string body = testing::sample_result(8, "Model", 1000).dump();
  const std::string request =
      "POST /results HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_TRUE(servers().postgres.stop());
  const std::string refused = testing::raw_exchange(instances_[0].port(), request);
  EXPECT_EQ(testing::status_of(refused), 503) << refused;
  // The pages are answered from memory meanwhile.
  EXPECT_EQ(http_get(instances_[1].port(), "/results").status, 200);
  ASSERT_TRUE(servers().postgres.start_again());
  EXPECT_EQ(stored_results(), 0);
  // Once the instance reads results again (a lookup answers 404, not 503), it stores them.
  // Each submission counts against the address's hourly limit, so it is sent only then.
  EXPECT_TRUE(eventually(
      [&] {
        return http_get(instances_[1].port(), "/results/" + testing::sample_id(99)).status == 404;
      },
      BOUND));
  EXPECT_EQ(testing::status_of(testing::raw_exchange(instances_[1].port(), request)), 201);
  EXPECT_EQ(stored_results(), 1);
}

// nginx sends a count again, to the other instance, when the first cannot be reached or
// breaks off; the instances answer a repeated request id with the counts recorded under
// it. So while one instance is down the program gets no 502, and no use counts twice.
TEST_F(Instances, WhileAnInstanceIsDownNoCountIsRefusedOrCountedTwice) {
  counter_load load(front_.port());
  ASSERT_TRUE(eventually([&] { return load.answered() >= 100; }, BOUND));
  ASSERT_TRUE(instances_[0].stop(SIGKILL));
  // Longer than nginx leaves a failed instance out (5 s): it is tried again meanwhile.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  load.finish();
  EXPECT_EQ(load.refused(502), 0) << load.statuses() << front_.log();
  expect_no_answered_use_lost(load, load.threads());
}

TEST_F(Instances, AKilledInstanceLosesNoAnsweredUse) {
  counter_load load(front_.port());
  ASSERT_TRUE(eventually([&] { return load.answered() >= 100; }, BOUND));
  ASSERT_TRUE(instances_[0].stop(SIGKILL));
  const std::size_t at_kill = load.answered();
  // nginx leaves the dead instance out and sends the rest to the other one.
  EXPECT_TRUE(eventually([&] { return load.answered() >= at_kill + 300; }, BOUND))
      << load.statuses() << front_.log();
  load.finish();
  // Only what was in flight at the kill, or sent before nginx knew, may fail.
  EXPECT_LE(load.refused(502), static_cast<int>(4 * load.threads())) << load.statuses();
  expect_no_answered_use_lost(load, load.threads() + load.refused(502));
}

TEST_F(Instances, PostgresStoppedAndStartedUnderLoadLosesNoAnsweredUse) {
  counter_load load(front_.port());
  ASSERT_TRUE(eventually([&] { return load.answered() >= 100; }, BOUND));
  ASSERT_TRUE(servers().postgres.stop());
  EXPECT_TRUE(eventually([&] { return load.refused(503) >= 20; }, BOUND)) << load.statuses();
  // The presence page does not need the database.
  EXPECT_EQ(http_get(front_.port(), "/online.htm").status, 200);
  ASSERT_TRUE(servers().postgres.start_again());
  const std::size_t at_restart = load.answered();
  EXPECT_TRUE(eventually([&] { return load.answered() >= at_restart + 200; }, BOUND))
      << load.statuses();
  load.finish();
  // A 503 means the use is not counted; only a use whose outcome could not be learnt
  // (504) may have been, besides those in flight when the load stopped.
  expect_no_answered_use_lost(load, load.threads() + load.refused(504) + load.refused(502));
}

TEST_F(Instances, PagesAnswerWhileRedisIsDown) {
  const http_answer first = http_get(instances_[0].port(), "/online/count", {}, FROM_FIRST);
  const http_answer second = http_get(instances_[1].port(), "/online/count", {}, FROM_SECOND);
  ASSERT_EQ(online_json_number(second.body), 2);
  ASSERT_TRUE(servers().redis.stop());
  for (int i = 0; i < 6; ++i) {
    const http_answer page = http_get(front_.port(), "/online.htm", first.set_cookie);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("zxrsts\">"), std::string::npos);
  }
  // The hit counter does not need Redis.
  EXPECT_EQ(http_get(front_.port(), COUNT).status, 200);
  ASSERT_TRUE(servers().redis.start_again());
  EXPECT_TRUE(eventually(
      [&] {
        return online_json_number(
                   http_get(front_.port(), "/online/count", first.set_cookie).body) == 1;
      },
      BOUND));
}

// nginx carries every client over its own connections to the instances: with slow
// answers it holds more of them at once than any one client may (8 here), and the
// instances must not cut it off at the per-address cap.
TEST_F(Instances, TheFrontIsNotHeldToOneClientsConnectionCap) {
  // Redis holds every presence call for 3 s: each page waits for its deadline.
  ASSERT_TRUE(servers().redis.command({"CLIENT", "PAUSE", "3000", "ALL"}));
  std::vector<std::thread> clients;
  std::mutex mutex;
  std::map<int, int> statuses;
  for (int c = 0; c < 40; ++c) {
    clients.emplace_back([&] {
      const int status = http_get(front_.port(), "/online.htm").status;
      std::lock_guard lock(mutex);
      ++statuses[status];
    });
  }
  for (auto& client : clients) client.join();
  std::string seen;
  for (const auto& [status, count] : statuses) {
    seen += std::to_string(status) + ":" + std::to_string(count) + " ";
  }
  EXPECT_EQ(statuses[200], 40) << seen << front_.log();
}

// The results limit (20 stored an hour per client) follows the client nginx names, not
// nginx itself: one client that has used up its allowance is refused, another one is not.
// The clients come from two loopback addresses of their own; one front over one instance,
// whose limiter is its own.
TEST_F(Instances, TheResultsLimitThroughTheFrontCountsEachClientApart) {
  nginx_front single;
  ASSERT_TRUE(single.start(TALMERIC_DEPLOY_FOLDER, {instances_[0].port()}));
  const testing::header_list json = {{"Content-Type", "application/json"}};
  auto submit = [&](const std::string& from, int n) {
    testing::http_client client(single.port(), from);
    return client.request("POST", "/results", json,
                          testing::sample_result(n, "AMD EPYC 7B13", 900).dump());
  };
  for (int n = 1; n <= 20; ++n) {
    const testing::http_answer stored = submit("127.0.0.2", n);
    ASSERT_EQ(stored.status, 201) << "submission " << n << ": " << stored.body << single.log();
  }
  EXPECT_EQ(submit("127.0.0.2", 21).status, 429);
  EXPECT_EQ(submit("127.0.0.3", 22).status, 201) << "the other client was refused too";
  EXPECT_EQ(submit("127.0.0.2", 23).status, 429);
  EXPECT_EQ(stored_results(), 21);
}

}  // namespace
}  // namespace talmeric::service
