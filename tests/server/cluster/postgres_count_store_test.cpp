// The PostgreSQL count store against a real server: batches, two stores (as two
// instances) on one database, concurrency, the server going away and coming back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "server/counts/postgres_count_store.h"
#include "tests/server/cluster/shared_servers.h"

namespace talmeric::service {
namespace {

using talmeric::testing::eventually;
using testing::fresh_database_url;
using testing::servers;

std::unique_ptr<postgres_count_store> open_store(
    const std::string& url, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::string error;
  postgres_count_store::settings settings;
  settings.url = url;
  settings.connections = 3;
  settings.timeout = limit;
  auto store = postgres_count_store::open(std::move(settings), error);
  EXPECT_TRUE(store) << error;
  return store;
}

class PostgresCountStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!servers().postgres_up) GTEST_SKIP() << "PostgreSQL could not be started";
    url_ = fresh_database_url();
    ASSERT_FALSE(url_.empty());
  }

  long long stored_total(const std::string& id) {
    const auto out = servers().postgres.query(
        "SELECT coalesce(sum(uses), 0) FROM total_uses WHERE id = '" + id + "'",
        url_.substr(url_.rfind('/') + 1));
    return out ? std::stoll(*out) : -1;
  }

  std::string database() const { return url_.substr(url_.rfind('/') + 1); }

  std::string url_;
};

TEST_F(PostgresCountStore, CountsABatchInOrderAndTwoStoresShareTheCounts) {
  const auto first = open_store(url_);
  const auto second = open_store(url_);
  ASSERT_TRUE(first && second);
  const std::vector<use_request> batch = {
      {"35001", "2024-03-09"}, {"35001", "2024-03-09"}, {"7", "2024-03-09"},
      {"35001", "2024-03-10"}, {"7", "2024-03-09"},
  };
  const auto counts = first->record_uses(batch);
  ASSERT_TRUE(counts);
  const std::vector<std::pair<long long, long long>> expected = {
      {1, 1}, {2, 2}, {1, 1}, {1, 3}, {2, 2}};
  ASSERT_EQ(counts->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*counts)[i].today, expected[i].first) << i;
    EXPECT_EQ((*counts)[i].total, expected[i].second) << i;
  }
  const auto next = second->record_use("35001", "2024-03-10");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->today, 2);
  EXPECT_EQ(next->total, 4);
  EXPECT_TRUE(first->record_uses({}));
}

TEST_F(PostgresCountStore, ConcurrentBatchesFromTwoStoresAddUpExactly) {
  const auto first = open_store(url_);
  const auto second = open_store(url_);
  ASSERT_TRUE(first && second);
  constexpr int THREADS = 6;
  constexpr int BATCHES = 40;
  std::mutex mutex;
  std::vector<long long> totals;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      postgres_count_store& store = t % 2 ? *first : *second;
      for (int b = 0; b < BATCHES; ++b) {
        // Batches of one to four uses, some of another id, as group commit makes them.
        std::vector<use_request> batch;
        for (int u = 0; u <= (b + t) % 4; ++u) batch.push_back({"35001", "2024-03-09"});
        batch.push_back({"8", "2024-03-09"});
        const auto counts = store.record_uses(batch);
        if (!counts) {
          ++failures;
          continue;
        }
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i + 1 < counts->size(); ++i) totals.push_back((*counts)[i].total);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Every use got its own total, and together they are 1..N without a gap.
  std::sort(totals.begin(), totals.end());
  for (std::size_t i = 0; i < totals.size(); ++i)
    ASSERT_EQ(totals[i], static_cast<long long>(i + 1));
  EXPECT_EQ(stored_total("35001"), static_cast<long long>(totals.size()));
  EXPECT_EQ(stored_total("8"), THREADS * BATCHES);
}

TEST_F(PostgresCountStore, FailsWhileTheServerIsDownAndResumesWhenItIsBack) {
  const auto store = open_store(url_);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->record_use("35001", "2024-03-09"));

  ASSERT_TRUE(servers().postgres.stop());
  EXPECT_FALSE(store->record_use("35001", "2024-03-09"));
  EXPECT_FALSE(store->record_use("35001", "2024-03-09"));
  EXPECT_FALSE(store->last_error().empty());

  ASSERT_TRUE(servers().postgres.start_again());
  std::optional<use_counts> counts;
  EXPECT_TRUE(
      eventually([&] { return (counts = store->record_use("35001", "2024-03-09")).has_value(); },
                 std::chrono::seconds(30)));
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->total, 2) << "only the uses that were answered are stored";
  EXPECT_EQ(stored_total("35001"), 2);
}

TEST_F(PostgresCountStore, AUseRecordedUnderARequestIdIsAnsweredAgainNotCountedAgain) {
  const auto first = open_store(url_);
  const auto second = open_store(url_);
  ASSERT_TRUE(first && second);
  const use_request use{"35001", "2024-03-09", "f3a9c2d4e5b60718293a4b5c6d7e8f90"};
  const auto counted = first->record_uses(std::vector<use_request>{use});
  ASSERT_TRUE(counted);
  EXPECT_EQ((*counted)[0].total, 1);
  // Sent again, to the other instance: the same answer, nothing counted.
  const auto again = second->record_uses(std::vector<use_request>{use});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].today, 1);
  EXPECT_EQ((*again)[0].total, 1);
  // In one batch with other uses, before and after: those count, the repeat does not.
  const std::vector<use_request> batch = {
      {"35001", "2024-03-09", "aa"}, use, {"35001", "2024-03-09"}, {"35001", "2024-03-09", "aa"}};
  const auto mixed = first->record_uses(batch);
  ASSERT_TRUE(mixed);
  const std::vector<long long> totals = {2, 1, 3, 2};
  for (std::size_t i = 0; i < totals.size(); ++i) EXPECT_EQ((*mixed)[i].total, totals[i]) << i;
  EXPECT_EQ(stored_total("35001"), 3);
}

TEST_F(PostgresCountStore, ConcurrentRetriesOfOneRequestCountItOnce) {
  const auto first = open_store(url_);
  const auto second = open_store(url_);
  ASSERT_TRUE(first && second);
  constexpr int REQUESTS = 40;
  std::vector<long long> seen[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      for (int r = 0; r < REQUESTS; ++r) {
        const use_request use{"35001", "2024-03-09", "request-" + std::to_string(r)};
        const auto counts = (t == 0 ? first : second)->record_uses(std::vector<use_request>{use});
        seen[t].push_back(counts ? (*counts)[0].total : -1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Both copies of each request got the same answer, and each request counted once.
  EXPECT_EQ(seen[0], seen[1]);
  std::vector<long long> sorted = seen[0];
  std::sort(sorted.begin(), sorted.end());
  for (int r = 0; r < REQUESTS; ++r) EXPECT_EQ(sorted[r], r + 1);
  EXPECT_EQ(stored_total("35001"), REQUESTS);
}

// A use held up by a lock past the store's limit: the server gives it up first, so the
// store's failure is true, and nothing is counted once the lock is let go.
TEST_F(PostgresCountStore, AUseHeldUpByALockFailsAndIsNeverCountedAfterwards) {
  const auto store = open_store(url_, std::chrono::seconds(2));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->record_use("L", "2024-03-09"));
  testing::lock_holder holder(database(),
                              "BEGIN; UPDATE total_uses SET uses = uses WHERE id = 'L';"
                              " SELECT pg_sleep(6); COMMIT;");
  ASSERT_TRUE(holder.started());
  EXPECT_FALSE(store->record_use("L", "2024-03-09"));
  EXPECT_FALSE(holder.done()) << "the store waited for the lock's end";
  holder.wait();
  // Had the statement been left waiting, it would run and commit now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(stored_total("L"), 1);
  const auto next = store->record_use("L", "2024-03-09");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->total, 2);
}

// A new connection's setup waits on the schema's lock (another instance creating the
// tables): it gives up within the store's limit, not when the lock is let go.
TEST_F(PostgresCountStore, ANewConnectionsSetupIsBoundedByTheLimit) {
  ASSERT_TRUE(open_store(url_));  // the tables exist
  testing::lock_holder holder(database(),
                              "SELECT pg_advisory_lock(3500135001); SELECT pg_sleep(8);");
  ASSERT_TRUE(holder.started());
  const auto store = open_store(url_, std::chrono::seconds(2));
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->record_use("S", "2024-03-09"));
  EXPECT_FALSE(holder.done()) << "the setup waited for the lock's end";
  holder.wait();
  EXPECT_TRUE(eventually([&] { return store->record_use("S", "2024-03-09").has_value(); },
                         std::chrono::seconds(10)));
}

// Every use is recorded under a request id, so that a commit whose answer is lost can be
// settled: the front's, or one the store makes, which no front id can equal. A table of
// request ids made before the ids could be fenced off gets the column it needs.
TEST_F(PostgresCountStore, EveryUseIsRecordedUnderARequestIdInAnOlderTableToo) {
  ASSERT_TRUE(servers().postgres.query(
      "CREATE TABLE count_requests(request_id TEXT NOT NULL PRIMARY KEY, today BIGINT,"
      " total BIGINT, recorded_at TIMESTAMPTZ NOT NULL DEFAULT now());"
      "INSERT INTO count_requests(request_id, today, total) VALUES('old', 1, 1)",
      database()));
  const auto store = open_store(url_);
  ASSERT_TRUE(store);
  const std::vector<use_request> batch = {{"35001", "2024-03-09"},
                                          {"35001", "2024-03-09", "front-1"}};
  const auto counts = store->record_uses(batch);
  ASSERT_TRUE(counts);
  EXPECT_EQ((*counts)[1].total, 2);
  const auto own = servers().postgres.query(
      "SELECT request_id FROM count_requests WHERE request_id NOT IN ('old', 'front-1')",
      database());
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->size() == 35 && own->rfind("s:", 0) == 0) << *own;
  EXPECT_EQ(servers().postgres.query(
                "SELECT count(*) FROM count_requests WHERE total IS NOT NULL AND fenced = '{}'",
                database()),
            "3\n");
}

TEST(PostgresCountStoreOpen, StartsWithTheServerDownAndRefusesAMalformedUrl) {
  std::string error;
  postgres_count_store::settings settings;
  settings.url =
      "postgresql://talmeric:secret@127.0.0.1:" + std::to_string(talmeric::testing::unused_port()) +
      "/none";
  const auto down = postgres_count_store::open(settings, error);
  ASSERT_TRUE(down) << error;
  EXPECT_FALSE(down->record_use("35001", "2024-03-09"));
  EXPECT_FALSE(down->last_error().empty());
  EXPECT_EQ(down->last_error().find("secret"), std::string::npos);

  settings.url = "postgresql://[::1";
  EXPECT_FALSE(postgres_count_store::open(settings, error));
  EXPECT_FALSE(error.empty());
}

TEST(RedactDatabaseUrl, HidesThePasswordWhereverItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"postgresql://u:secret@db/counts", "postgresql://u:***@db/counts"},
      {"postgresql://u@db:5432/counts", "postgresql://u@db:5432/counts"},
      {"postgresql://u:p%40ss@db/c?sslmode=require", "postgresql://u:***@db/c?sslmode=require"},
      {"postgresql://db/c?user=u&password=secret&sslmode=require",
       "postgresql://db/c?user=u&password=***&sslmode=require"},
      {"host=db password=secret dbname=c", "host=db password=*** dbname=c"},
      {"host=db password='a b' dbname=c", "host=db password=*** dbname=c"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(redact_database_url(url), expected) << url;
}

}  // namespace
}  // namespace talmeric::service
