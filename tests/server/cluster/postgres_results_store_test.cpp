// The PostgreSQL results store against a real server: storing, finding and reading on by
// position, a duplicate id, two stores (as two instances) writing while one reads on,
// and failures that leave nothing half-written.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "server/results/postgres_results_store.h"
#include "tests/server/cluster/shared_servers.h"
#include "tests/server/result_samples.h"

namespace talmeric::service {
namespace {

using talmeric::testing::eventually;
using testing::fresh_database_url;
using testing::sample_result;
using testing::servers;

std::unique_ptr<postgres_results_store> open_store(
    const std::string& url, std::size_t rows_per_read = 10000,
    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::string error;
  postgres_results_store::settings settings;
  settings.url = url;
  settings.rows_per_read = rows_per_read;
  settings.timeout = limit;
  auto store = postgres_results_store::open(std::move(settings), error);
  EXPECT_TRUE(store) << error;
  return store;
}

result_document document(int n, const std::string& model, std::int32_t base_ms) {
  std::string reason;
  std::optional<result_document> parsed =
      parse_result(sample_result(n, model, base_ms).dump(), reason);
  EXPECT_TRUE(parsed) << reason;
  return parsed.value_or(result_document{});
}

std::vector<result_row> rows_after(results_store& store, std::int64_t& position,
                                   bool expect_ok = true) {
  std::vector<result_row> rows;
  EXPECT_EQ(store.for_each_row_after(position, [&](const result_row& row) { rows.push_back(row); }),
            expect_ok);
  return rows;
}

class PostgresResultsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!servers().postgres_up) GTEST_SKIP() << "PostgreSQL could not be started";
    url_ = fresh_database_url();
    ASSERT_FALSE(url_.empty());
  }

  std::string sql(const std::string& statement) {
    return servers().postgres.query(statement, url_.substr(url_.rfind('/') + 1)).value_or("?");
  }

  std::string url_;
};

TEST_F(PostgresResultsStore, StoresFindsAndReadsOnFromAPosition) {
  const auto first = open_store(url_);
  const auto second = open_store(url_, 2);  // reads two rows per round trip
  ASSERT_TRUE(first && second);
  const result_document a = document(1, "AMD EPYC 7B13", 900);
  const result_document b = document(2, "Intel® Core™ i5-8250U CPU @ 1.60GHz", 1500);
  const result_document c = document(3, "AMD EPYC 7B13", 700);
  EXPECT_EQ(first->add(a, 1'700'000'000), store_outcome::stored);
  EXPECT_EQ(second->add(b, 1'700'000'100), store_outcome::stored);
  EXPECT_EQ(first->add(c, 1'700'000'200), store_outcome::stored);

  bool failed = true;
  const std::optional<stored_result> found = second->find(b.id, failed);
  EXPECT_FALSE(failed);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->submitted_at, 1'700'000'100);
  EXPECT_EQ(result_json(found->result), result_json(b));
  EXPECT_FALSE(first->find(testing::sample_id(99), failed));
  EXPECT_FALSE(failed);

  // Every row, in the order stored, through either store; then on from a position.
  std::int64_t position = 0;
  const std::vector<result_row> all = rows_after(*second, position);
  ASSERT_EQ(all.size(), 3u);
  const result_document* expected[] = {&a, &b, &c};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].id, expected[i]->id);
    EXPECT_EQ(all[i].final_score, expected[i]->final_score);
    EXPECT_EQ(all[i].processor_model, expected[i]->processor_model);
  }
  EXPECT_EQ(all[1].submitted_at, 1'700'000'100);
  EXPECT_TRUE(rows_after(*first, position).empty());
  const result_document d = document(4, "Other", 1000);
  EXPECT_EQ(second->add(d, 1'700'000'300), store_outcome::stored);
  const std::vector<result_row> next = rows_after(*first, position);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].id, d.id);
  std::vector<std::string> ids;
  EXPECT_TRUE(first->for_each_row([&](const result_row& row) { ids.push_back(row.id); }));
  EXPECT_EQ(ids, (std::vector<std::string>{a.id, b.id, c.id, d.id}));
}

TEST_F(PostgresResultsStore, ADuplicateIdIsRefusedWhicheverStoreTakesIt) {
  const auto first = open_store(url_);
  const auto second = open_store(url_);
  ASSERT_TRUE(first && second);
  const result_document a = document(1, "Model", 900);
  EXPECT_EQ(first->add(a, 1'700'000'000), store_outcome::stored);
  EXPECT_EQ(first->add(a, 1'700'000'001), store_outcome::duplicate_id);
  EXPECT_EQ(second->add(document(1, "Another model", 800), 1'700'000'002),
            store_outcome::duplicate_id);
  EXPECT_EQ(sql("SELECT count(*) || ' ' || min(processor_model) FROM results"), "1 Model\n");
  // The connection is still good after the refusal.
  EXPECT_EQ(second->add(document(2, "Model", 900), 1'700'000'003), store_outcome::stored);
}

TEST_F(PostgresResultsStore, ReadersOnFromAPositionMissNoneWhileTwoStoresWrite) {
  const auto first = open_store(url_);
  const auto second = open_store(url_);
  const auto reader = open_store(url_, 7);
  ASSERT_TRUE(first && second && reader);
  constexpr int THREADS = 4;
  constexpr int EACH = 25;
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::vector<std::string> seen;
  std::int64_t position = 0;
  std::thread follower([&] {
    while (writing) {
      reader->for_each_row_after(position, [&](const result_row& row) { seen.push_back(row.id); });
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t) {
    writers.emplace_back([&, t] {
      postgres_results_store& store = t % 2 ? *first : *second;
      for (int i = 0; i < EACH; ++i) {
        if (store.add(document(1 + t * EACH + i, "Model", 900 + i), 1'700'000'000) !=
            store_outcome::stored) {
          ++failures;
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  follower.join();
  EXPECT_TRUE(
      reader->for_each_row_after(position, [&](const result_row& row) { seen.push_back(row.id); }));
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS * EACH)) << "a row read twice or missed";
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
}

TEST_F(PostgresResultsStore, AFailingInsertLeavesNothingAndTheStoreCarriesOn) {
  const auto store = open_store(url_);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->add(document(1, "Model", 900), 1'700'000'000), store_outcome::stored);
  // The next insert fails inside the database, after the row has been written.
  ASSERT_NE(sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN RAISE EXCEPTION 'refused'; END$$;"
                "CREATE TRIGGER refuse AFTER INSERT ON results "
                "FOR EACH ROW EXECUTE FUNCTION refuse();"),
            "?");
  EXPECT_EQ(store->add(document(2, "Model", 800), 1'700'000'001), store_outcome::failed);
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "1\n");
  ASSERT_NE(sql("DROP TRIGGER refuse ON results"), "?");
  EXPECT_EQ(store->add(document(2, "Model", 800), 1'700'000'002), store_outcome::stored);
}

// An insert held up past the store's limit (another instance's insert holds the turn):
// the failure the store reports is true, and the row never appears afterwards.
TEST_F(PostgresResultsStore, AnInsertHeldUpPastTheLimitFailsAndIsNeverStoredAfterwards) {
  const auto store = open_store(url_, 10000, std::chrono::seconds(2));
  ASSERT_TRUE(store);
  testing::lock_holder holder(url_.substr(url_.rfind('/') + 1),
                              "SELECT pg_advisory_lock(3500135003); SELECT pg_sleep(6);");
  ASSERT_TRUE(holder.started());
  EXPECT_EQ(store->add(document(1, "Model", 900), 1'700'000'000), store_outcome::failed);
  EXPECT_FALSE(holder.done());
  holder.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "0\n");
  EXPECT_EQ(store->add(document(1, "Model", 900), 1'700'000'001), store_outcome::stored);
}

TEST_F(PostgresResultsStore, FailsWhileTheServerIsDownAndResumesWhenItIsBack) {
  const auto store = open_store(url_);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->add(document(1, "Model", 900), 1'700'000'000), store_outcome::stored);
  std::int64_t position = 0;
  ASSERT_EQ(rows_after(*store, position).size(), 1u);

  ASSERT_TRUE(servers().postgres.stop());
  EXPECT_EQ(store->add(document(2, "Model", 800), 1'700'000'001), store_outcome::failed);
  bool failed = false;
  EXPECT_FALSE(store->find(testing::sample_id(1), failed));
  EXPECT_TRUE(failed);
  const std::int64_t before = position;
  EXPECT_TRUE(rows_after(*store, position, false).empty());
  EXPECT_EQ(position, before);
  EXPECT_FALSE(store->last_error().empty());

  ASSERT_TRUE(servers().postgres.start_again());
  // (Should an attempt be stored with its answer lost, the next one is told duplicate_id.)
  EXPECT_TRUE(eventually(
      [&] { return store->add(document(3, "Model", 700), 1'700'000'002) != store_outcome::failed; },
      std::chrono::seconds(30)));
  // Only what was answered as stored is there.
  const std::vector<result_row> rows = rows_after(*store, position);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, testing::sample_id(3));
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "2\n");
}

TEST(PostgresResultsStoreOpen, StartsWithTheServerDownAndRefusesAMalformedUrl) {
  std::string error;
  postgres_results_store::settings settings;
  settings.url =
      "postgresql://talmeric@127.0.0.1:" + std::to_string(talmeric::testing::unused_port()) +
      "/none";
  const auto down = postgres_results_store::open(settings, error);
  ASSERT_TRUE(down) << error;
  EXPECT_EQ(down->add(document(1, "Model", 900), 1'700'000'000), store_outcome::failed);
  settings.url = "postgresql://[::1";
  EXPECT_FALSE(postgres_results_store::open(settings, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace talmeric::service
