// A commit whose answer is lost. A proxy between an instance and PostgreSQL cuts the
// connection just before the Sync that commits a count or a result reaches the server
// (nothing is committed), or just after (the server commits; the instance never hears
// it). The instance answers what the database did: the stored counts or 201 when it
// committed, 503 and nothing stored when it did not; no use is counted twice.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "server/counts/postgres_count_store.h"
#include "server/results/postgres_results_store.h"
#include "tests/server/cluster/cutting_proxy.h"
#include "tests/server/cluster/shared_servers.h"
#include "tests/server/result_samples.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using talmeric::testing::count_page_numbers;
using talmeric::testing::eventually;
using talmeric::testing::http_answer;
using talmeric::testing::http_get;
using talmeric::testing::service_instance;
using testing::cutting_proxy;
using testing::fresh_database_url;
using testing::servers;

constexpr const char* COUNT = "/count/count.asp?id=35001";

// An instance whose database connections all go through a cutting proxy, on a fresh
// database.
class behind_proxy {
 public:
  behind_proxy() : proxy_(servers().postgres.port()) {
    const std::string url = fresh_database_url();
    database_ = url.substr(url.rfind('/') + 1);
    const std::string through = "postgresql://talmeric@127.0.0.1:" + std::to_string(proxy_.port()) +
                                "/" + database_ + "?sslmode=disable&gssencmode=disable";
    started_ = !url.empty() && proxy_.port() != 0 &&
               instance_.start(TALMERIC_SERVICE_BINARY,
                               {"--database-url", through, "--trusted-proxy", "127.0.0.1"});
  }
  bool started() const { return started_; }
  cutting_proxy& proxy() { return proxy_; }
  std::uint16_t port() const { return instance_.port(); }
  long long number(const std::string& sql) const {
    const auto out = servers().postgres.query(sql, database_);
    return out ? std::stoll(*out) : -1;
  }

 private:
  cutting_proxy proxy_;
  std::string database_;
  service_instance instance_;
  bool started_ = false;
};

// The count page's total, -1 when the answer is none.
long long total_of(const http_answer& answer) {
  const auto numbers = count_page_numbers(answer.body);
  return answer.status == 200 && numbers ? numbers->second : -1;
}

class UnansweredCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!servers().postgres_up) GTEST_SKIP() << "PostgreSQL could not be started";
  }
};

// Let the held-back batch reach the server now, and wait for its answer.
void release_late(cutting_proxy& proxy) {
  proxy.release_withheld();
  EXPECT_TRUE(eventually([&] { return proxy.withheld_answered(); }, std::chrono::seconds(10)));
}

TEST_F(UnansweredCommit, ACountIsAnsweredWithWhatTheDatabaseDid) {
  using cut = cutting_proxy::cut;
  struct row {
    const char* name;
    cut how;
    // Sent from the trusted front, or none: the instance makes an id of its own.
    std::string request_id;
    int status;
    long long counted;
  };
  const std::string front = "3f0c9a1b2d4e5f60718293a4b5c6d7e8";
  const row rows[] = {
      {"committed, own id", cut::after_sync, "", 200, 1},
      {"committed, front id", cut::after_sync, front, 200, 1},
      {"not committed, own id", cut::before_sync, "", 503, 0},
      {"not committed, front id", cut::before_sync, front, 503, 0},
      // The batch reaches the server only after the instance answered: it counts nothing.
      {"sent late, own id", cut::withhold, "", 503, 0},
      {"sent late, front id", cut::withhold, front, 503, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    behind_proxy setup;
    ASSERT_TRUE(setup.started());
    const auto expect_stored = [&](long long uses) {
      EXPECT_EQ(setup.number("SELECT uses FROM total_uses"), uses);
      EXPECT_EQ(setup.number("SELECT sum(uses) FROM daily_uses"), uses);
      EXPECT_EQ(setup.number("SELECT count(*) FROM count_requests WHERE total IS NOT NULL"), uses);
    };
    ASSERT_EQ(total_of(http_get(setup.port(), COUNT)), 1);

    // The batch's first statement: the one that counts a use under an id of the
    // instance's own, or the one that claims the front's id.
    setup.proxy().arm(r.how, r.request_id.empty() ? "talmeric_bump_new" : "talmeric_claim");
    const std::string header = r.request_id.empty() ? "" : "X-Request-Id: " + r.request_id + "\r\n";
    const http_answer answer = http_get(setup.port(), COUNT, {}, header);
    EXPECT_TRUE(setup.proxy().cut_made()) << "the use went out without its request id";
    if (!setup.proxy().cut_made()) continue;
    EXPECT_EQ(answer.status, r.status) << answer.body;
    if (r.status == 200) {
      EXPECT_EQ(total_of(answer), 2);
    }
    if (r.how == cut::withhold) release_late(setup.proxy());
    expect_stored(1 + r.counted);

    // The next use counts exactly one more.
    EXPECT_EQ(total_of(http_get(setup.port(), COUNT)), 2 + r.counted);
    if (r.request_id.empty()) continue;
    // The front sends the same request again: answered with what was recorded under its
    // id, or, when nothing was, counted now.
    EXPECT_EQ(total_of(http_get(setup.port(), COUNT, {}, header)), r.counted ? 2 : 3);
    expect_stored(3);
  }
}

TEST_F(UnansweredCommit, AResultIsAnsweredWithWhatTheDatabaseDid) {
  struct row {
    const char* name;
    cutting_proxy::cut how;
    int status;
    long long stored;
  };
  const row rows[] = {
      {"committed", cutting_proxy::cut::after_sync, 201, 1},
      {"not committed", cutting_proxy::cut::before_sync, 503, 0},
      {"sent late", cutting_proxy::cut::withhold, 503, 0},
  };
  const std::string body = testing::sample_result(11, "AMD EPYC 7B13", 900).dump();
  const std::string submit =
      "POST /results HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    behind_proxy setup;
    ASSERT_TRUE(setup.started());
    setup.proxy().arm(r.how, "talmeric_result_insert");
    const std::string answer = testing::raw_exchange(setup.port(), submit);
    ASSERT_TRUE(setup.proxy().cut_made());
    EXPECT_EQ(testing::status_of(answer), r.status) << answer;
    if (r.how == cutting_proxy::cut::withhold) release_late(setup.proxy());
    EXPECT_EQ(setup.number("SELECT count(*) FROM results"), r.stored);
    // Sent again: a stored one is there already; one not stored is stored now.
    EXPECT_EQ(testing::status_of(testing::raw_exchange(setup.port(), submit)),
              r.stored ? 409 : 201);
    EXPECT_EQ(setup.number("SELECT count(*) FROM results"), 1);
  }
}

// The commit's answer is lost and the database cannot be reached again in time: the
// outcome is told as unknown, neither counted nor not. Once the database is back, it
// shows the use was counted (and the result stored) after all.
TEST_F(UnansweredCommit, AnOutcomeThatCannotBeLearntIsToldAsUnknown) {
  cutting_proxy proxy(servers().postgres.port());
  const std::string url = fresh_database_url();
  ASSERT_FALSE(url.empty());
  const std::string database = url.substr(url.rfind('/') + 1);
  const std::string through = "postgresql://talmeric@127.0.0.1:" + std::to_string(proxy.port()) +
                              "/" + database + "?sslmode=disable&gssencmode=disable";
  const auto number = [&](const std::string& sql) {
    const auto out = servers().postgres.query(sql, database);
    return out ? std::stoll(*out) : -1;
  };
  std::string error;
  postgres_count_store::settings count_settings;
  count_settings.url = through;
  count_settings.timeout = std::chrono::seconds(1);
  const auto counts = postgres_count_store::open(count_settings, error);
  postgres_results_store::settings result_settings;
  result_settings.url = through;
  result_settings.timeout = std::chrono::seconds(1);
  const auto results = postgres_results_store::open(result_settings, error);
  ASSERT_TRUE(counts && results) << error;
  ASSERT_TRUE(counts->record_use("35001", "2024-03-09"));

  proxy.arm(cutting_proxy::cut::after_sync, "talmeric_bump_new");
  proxy.refuse_new(true);
  const use_request use{"35001", "2024-03-09"};
  const std::vector<use_outcome> outcome = counts->record_batch(std::span(&use, 1));
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_FALSE(outcome[0].counts);
  EXPECT_TRUE(outcome[0].unknown);

  std::string reason;
  const auto result = parse_result(testing::sample_result(12, "AMD EPYC 7B13", 900).dump(), reason);
  ASSERT_TRUE(result) << reason;
  proxy.refuse_new(false);
  ASSERT_TRUE(eventually([&] { return counts->answers(); }, std::chrono::seconds(10)));
  proxy.arm(cutting_proxy::cut::after_sync, "talmeric_result_insert");
  proxy.refuse_new(true);
  EXPECT_EQ(results->add(*result, 1'700'000'000), store_outcome::unknown);

  proxy.refuse_new(false);
  EXPECT_EQ(number("SELECT uses FROM total_uses"), 2);
  EXPECT_EQ(number("SELECT count(*) FROM results"), 1);
  const auto next = counts->record_use("35001", "2024-03-09");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->total, 3);
}

}  // namespace
}  // namespace talmeric::service
