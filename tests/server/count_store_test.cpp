/*
 * Drives the SQLite count store on real files in temporary folders and checks what each recorded
 * use returns: the day's count and the total for its id, with that use included. Each test has a
 * folder of its own, so counts start from nothing and the expected numbers follow from that test's
 * calls alone. Single uses, a batch, a reopened file and two stores on one file must all lead to
 * the same running counts.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <vector>

#include "server/counts/sqlite_count_store.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using testing::temp_folder;

// A failed open is reported here but still returns null, since ASSERT_TRUE cannot be used in a
// function that returns a value. Callers assert the pointer before using it.
std::unique_ptr<sqlite_count_store> open_store(const std::string& path) {
  std::string error;
  auto store = sqlite_count_store::open(path, error);
  EXPECT_TRUE(store) << error;
  return store;
}

// The assertion stops this helper before an empty optional is read; the calling test still goes
// on.
void expect_counts(const std::optional<use_counts>& got, std::int64_t today, std::int64_t total) {
  ASSERT_TRUE(got);
  EXPECT_EQ(got->today, today);
  EXPECT_EQ(got->total, total);
}

TEST(sqlite_count_store, counts_per_id_and_per_day) {
  temp_folder folder;
  auto store = open_store(folder.path() + "/counts.sqlite3");
  ASSERT_TRUE(store);
  expect_counts(store->record_use("35001", "2024-03-09"), 1, 1);
  expect_counts(store->record_use("35001", "2024-03-09"), 2, 2);
  expect_counts(store->record_use("other", "2024-03-09"), 1, 1);
  // A new day starts at 1 while the total runs on: two uses on the 9th and this one make 3.
  expect_counts(store->record_use("35001", "2024-03-10"), 1, 3);
  expect_counts(store->record_use("35001", "2024-03-10"), 2, 4);
  // A day seen before keeps its own count.
  expect_counts(store->record_use("35001", "2024-03-09"), 3, 5);
}

TEST(sqlite_count_store, keeps_counts_across_reopening_in_wal_mode) {
  temp_folder folder;
  const std::string path = folder.path() + "/counts.sqlite3";
  {
    // This store is destroyed at the end of the block, so the next one can only know the two uses
    // from the file.
    auto store = open_store(path);
    ASSERT_TRUE(store);
    store->record_use("35001", "2024-03-09");
    store->record_use("35001", "2024-03-09");
  }
  auto store = open_store(path);
  ASSERT_TRUE(store);
  expect_counts(store->record_use("35001", "2024-03-09"), 3, 3);

  // WAL mode is recorded in the database file, so a separate read-only connection sees it too.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  // The text belongs to the statement, so it is compared before the finalize, which in turn has to
  // come before the close.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(db);
}

TEST(sqlite_count_store, ids_are_stored_as_given_never_as_sql) {
  temp_folder folder;
  auto store = open_store(folder.path() + "/counts.sqlite3");
  ASSERT_TRUE(store);
  // Pasted into SQL text, the quote would end the literal and the DROP would run. A count of 2 on
  // its second use shows the id was stored and found again unchanged.
  const std::string hostile = "x'); DROP TABLE total_uses; --";
  expect_counts(store->record_use(hostile, "2024-03-09"), 1, 1);
  expect_counts(store->record_use("35001", "2024-03-09"), 1, 1);
  expect_counts(store->record_use(hostile, "2024-03-09"), 2, 2);
}

TEST(sqlite_count_store, fails_to_open_where_no_file_can_be) {
  temp_folder folder;
  std::string error;
  // SQLite creates a missing file but not missing folders.
  EXPECT_FALSE(sqlite_count_store::open(folder.path() + "/missing/dir/counts.sqlite3", error));
  EXPECT_FALSE(error.empty());
}

TEST(sqlite_count_store, a_batch_counts_each_use_in_order) {
  temp_folder folder;
  auto store = open_store(folder.path() + "/counts.sqlite3");
  ASSERT_TRUE(store);
  store->record_use("a", "2024-03-09");
  const std::vector<use_request> batch = {
      {"a", "2024-03-09"}, {"b", "2024-03-09"}, {"a", "2024-03-10"},
      {"a", "2024-03-09"}, {"b", "2024-03-09"}, {"a", "2024-03-10"},
  };
  const auto counts = store->record_uses(batch);
  ASSERT_TRUE(counts);
  // Uses of "a" and "b" and of two days are interleaved, so answers grouped by id or day would
  // land in the wrong place. With the use before the batch, "a" reaches totals 2, 3, 4 and 5, and
  // its count for the 9th goes 2, then 3.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {2, 2}, {1, 1}, {1, 3}, {3, 4}, {2, 2}, {2, 5},
  };
  ASSERT_EQ(counts->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*counts)[i].today, expected[i].first) << i;
    EXPECT_EQ((*counts)[i].total, expected[i].second) << i;
  }
}

// Two stores on one file stand for two service processes: their writers meet in SQLite's
// file lock, and the busy timeout must keep every use.
TEST(sqlite_count_store, concurrent_writers_lose_no_use) {
  temp_folder folder;
  const std::string path = folder.path() + "/counts.sqlite3";
  auto first = open_store(path);
  auto second = open_store(path);
  ASSERT_TRUE(first && second);
  constexpr int THREADS = 6;
  constexpr int USES = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // Odd threads take the first store and even ones the second, so three threads share each store
    // while the two stores compete for the file.
    sqlite_count_store& store = t % 2 ? *first : *second;
    threads.emplace_back([&store, &failures] {
      for (int i = 0; i < USES; ++i) {
        if (!store.record_use("35001", "2024-03-09")) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // 6 threads with 200 uses make 1200, so this one must return 1201; a use lost without a reported
  // failure would show as a lower number.
  expect_counts(first->record_use("35001", "2024-03-09"), THREADS * USES + 1, THREADS * USES + 1);
}

}  // namespace
}  // namespace talmeric::service
