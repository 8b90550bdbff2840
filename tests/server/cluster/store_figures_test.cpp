// The stores' figures on GET /metrics against real servers: PostgreSQL and Redis going
// away show as errors and a store down, their coming back as reconnections.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/server/cluster/shared_servers.h"

namespace talmeric::service {
namespace {

using talmeric::testing::eventually;
using talmeric::testing::http_get;
using talmeric::testing::service_instance;
using talmeric::testing::unused_port;
using testing::fresh_database_url;
using testing::servers;

// The longest a figure or an answer may take to change before an eventually() check fails.
constexpr auto BOUND = std::chrono::seconds(60);

// Each test gets a service instance and a database of its own, but the PostgreSQL and Redis
// servers belong to the whole test program. A test that stops one has to start it again, or the
// tests after it run without it.
class StoreFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!servers().postgres_up || !servers().redis_up) {
      GTEST_SKIP() << "PostgreSQL or Redis could not be started";
    }
    const std::string url = fresh_database_url();
    ASSERT_FALSE(url.empty());
    // The port is picked before the service binds it, so another process can take it in between. A
    // failed start is tried again with a new port, three times at most.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
      admin_port_ = unused_port();
      started_ = instance_.start(TALMERIC_SERVICE_BINARY,
                                 {"--database-url", url, "--presence-url", servers().redis.url(),
                                  "--admin-port", std::to_string(admin_port_)});
    }
    ASSERT_TRUE(started_);
  }

  // One figure of a scrape, by its name and labels as written; -1 when absent.
  double figure(const std::string& sample) {
    std::istringstream lines(http_get(admin_port_, "/metrics").body);
    std::string line;
    while (std::getline(lines, line)) {
      // The space after the sample keeps a longer name or a labelled variant from matching:
      // "talmeric_ready" finds "talmeric_ready 1" and gives 1, but passes over "talmeric_ready_x
      // 1".
      if (line.rfind(sample + " ", 0) == 0) return std::stod(line.substr(sample.size() + 1));
    }
    return -1;
  }

  // Builds the sample as the page writes it: "talmeric_store_up" and "counts" give
  // talmeric_store_up{store="counts"}.
  static std::string of(const char* name, const char* store) {
    return std::string(name) + "{store=\"" + store + "\"}";
  }

  service_instance instance_;
  std::uint16_t admin_port_ = 0;
  bool started_ = false;
};

TEST_F(StoreFigures, PostgresGoingAwayAndComingBackShowsInTheFigures) {
  constexpr const char* COUNT = "/count/count.asp?id=35001";
  ASSERT_EQ(http_get(instance_.port(), COUNT).status, 200);
  EXPECT_TRUE(eventually([&] { return figure("talmeric_ready") == 1; }, BOUND));
  EXPECT_EQ(figure(of("talmeric_store_up", "counts")), 1);
  // Read before the outage, so the checks below look for growth and do not depend on what start-up
  // already counted.
  const double errors = figure(of("talmeric_store_errors_total", "counts"));
  const double reconnects = figure(of("talmeric_store_reconnects_total", "counts"));

  ASSERT_TRUE(servers().postgres.stop());
  // This request runs into the stopped server itself, so the figures are checked straight after
  // its answer, without waiting.
  EXPECT_EQ(http_get(instance_.port(), COUNT).status, 503);
  EXPECT_GT(figure(of("talmeric_store_errors_total", "counts")), errors);
  EXPECT_EQ(figure(of("talmeric_store_up", "counts")), 0);

  ASSERT_TRUE(servers().postgres.start_again());
  EXPECT_TRUE(eventually([&] { return http_get(instance_.port(), COUNT).status == 200; }, BOUND));
  EXPECT_EQ(figure(of("talmeric_store_up", "counts")), 1);
  EXPECT_GT(figure(of("talmeric_store_reconnects_total", "counts")), reconnects);
}

TEST_F(StoreFigures, RedisGoingAwayAndComingBackShowsInTheFigures) {
  ASSERT_EQ(http_get(instance_.port(), "/online/count").status, 200);
  EXPECT_EQ(figure(of("talmeric_store_up", "presence")), 1);
  const double errors = figure(of("talmeric_store_errors_total", "presence"));
  const double reconnects = figure(of("talmeric_store_reconnects_total", "presence"));

  ASSERT_TRUE(servers().redis.stop());
  // Answered with the last count known, and counted as a call the store did not answer.
  EXPECT_EQ(http_get(instance_.port(), "/online/count").status, 200);
  // A 200 here does not tell whether Redis was reached, so the figures are polled until both show
  // the outage.
  EXPECT_TRUE(eventually(
      [&] {
        return figure(of("talmeric_store_errors_total", "presence")) > errors &&
               figure(of("talmeric_store_up", "presence")) == 0;
      },
      BOUND));

  ASSERT_TRUE(servers().redis.start_again());
  EXPECT_TRUE(eventually(
      [&] {
        // Each round asks for the count again, to give the instance a reason to call Redis. The
        // status is ignored because it is 200 during the outage too.
        http_get(instance_.port(), "/online/count");
        return figure(of("talmeric_store_up", "presence")) == 1;
      },
      BOUND));
  EXPECT_GT(figure(of("talmeric_store_reconnects_total", "presence")), reconnects);
}

}  // namespace
}  // namespace talmeric::service
