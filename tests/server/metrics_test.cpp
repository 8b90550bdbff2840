// The figures for Prometheus: the histogram and the text format, and GET /metrics on the
// admin listener of a running service, whose figures move as requests are answered and
// refused.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/metrics/exposition.h"
#include "server/metrics/histogram.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using testing::http_get;
using testing::raw_connection;
using testing::service_fixture;

TEST(histogram, counts_each_value_in_the_first_bucket_not_below_it) {
  // A value equal to a bound belongs to that bound's bucket. Of 2, 3 and 4, the 2 goes to le 2 and
  // both others to le 4, so the running counts are 0, 1, 3, 3.
  static constexpr std::uint64_t BOUNDS[] = {1, 2, 4};
  const struct {
    std::vector<std::uint64_t> values;
    std::vector<std::uint64_t> cumulative;  // le 1, 2, 4, +Inf
    double sum;
  } cases[] = {
      {{}, {0, 0, 0, 0}, 0},
      {{0, 1}, {2, 2, 2, 2}, 1},
      {{2, 3, 4}, {0, 1, 3, 3}, 9},
      {{5, 100}, {0, 0, 0, 2}, 105},
  };
  for (const auto& c : cases) {
    // The second argument scales what is read, not what is observed: with 0.5 the bounds 1, 2, 4
    // read as 0.5, 1, 2 and a sum of 9 as 4.5.
    metrics::histogram figures(BOUNDS, 0.5);
    for (const std::uint64_t value : c.values) figures.observe(value);
    const metrics::histogram::reading read = figures.read();
    EXPECT_EQ(read.cumulative, c.cumulative);
    EXPECT_EQ(read.count, c.values.size());
    EXPECT_DOUBLE_EQ(read.sum, c.sum * 0.5);
    EXPECT_EQ(read.bounds, (std::vector<double>{0.5, 1, 2}));
  }
}

TEST(exposition, writes_the_text_format) {
  static constexpr std::uint64_t BOUNDS[] = {1, 10};
  metrics::histogram sizes(BOUNDS, 1);
  // 1 lies on the first bound, 7 under the second and 70 over both, so the buckets read 1, 2 and 3
  // and the sum is 78.
  sizes.observe(1);
  sizes.observe(7);
  sizes.observe(70);
  metrics::exposition out;
  out.counter("a_total", "Things.", {{"route", "/x"}, {"status", "200"}}, 3);
  // The same family again, with a quote and a backslash in a label value; the text must carry a
  // backslash before each of them.
  out.counter("a_total", "Things.", {{"route", R"(q"u\o)"}, {"status", "404"}}, 1);
  out.gauge("b", "A level.", {}, 0.5);
  out.histogram("c", "Sizes.", {}, sizes.read());
  const std::string text = out.text();
  for (const char* line : {
           "# HELP a_total Things.\n# TYPE a_total counter\n",
           "a_total{route=\"/x\",status=\"200\"} 3\n",
           "a_total{route=\"q\\\"u\\\\o\",status=\"404\"} 1\n",
           "# TYPE b gauge\nb 0.5\n",
           "# TYPE c histogram\nc_count 3\nc_sum 78\n",
           "c_bucket{le=\"1\"} 1\nc_bucket{le=\"10\"} 2\nc_bucket{le=\"+Inf\"} 3\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nnot in:\n" << text;
  }
  // Each family is written once, its samples together.
  EXPECT_EQ(text.find("# TYPE a_total"), text.rfind("# TYPE a_total"));
}

// Every sample of a scrape, by its name and labels as written.
using scrape = std::map<std::string, double>;

// Turns the text format into a map keyed by the part before the value, exactly as written. Tests
// have to spell a sample with its labels in the same order as the service does.
scrape read_scrape(const std::string& text) {
  scrape samples;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The last space is the one before the value; a label's value may hold spaces of its own.
    const auto space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

// Builds the key of a request counter in the order method, route, status, which must match the
// scraped text letter for letter.
std::string requests(const std::string& route, int status, const std::string& method = "GET") {
  return "talmeric_http_requests_total{method=\"" + method + "\",route=\"" + route +
         "\",status=\"" + std::to_string(status) + "\"}";
}

std::string latency_count(const std::string& route, const std::string& method = "GET") {
  return "talmeric_http_request_duration_seconds_count{method=\"" + method + "\",route=\"" + route +
         "\"}";
}

std::string refused(const std::string& reason) {
  return "talmeric_http_connections_refused_total{reason=\"" + reason + "\"}";
}

class service_metrics : public service_fixture {
 protected:
  // The flag has to be set before the base class's SetUp, which brings the service up by it.
  void SetUp() override {
    with_admin_ = true;
    service_fixture::SetUp();
  }

  scrape figures() {
    const testing::http_answer answer = http_get(admin_port_, "/metrics");
    EXPECT_EQ(answer.status, 200);
    return read_scrape(answer.body);
  }

  // Scrapes until the sample has grown by at least by, for at most 5 s.
  bool grows(const std::string& sample, double from, double by) {
    // 250 rounds of 20 ms make the 5 s, and the time the scrapes take comes on top.
    for (int i = 0; i < 250; ++i) {
      // operator[] gives 0 for a sample that isn't there yet, so a counter that first appears with
      // the event can be waited for too.
      if (figures()[sample] >= from + by) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(service_metrics, requests_count_by_route_and_status_with_their_latency) {
  const struct {
    const char* target;
    int status;
    const char* route;  // as counted; "other": no route took it
  } cases[] = {
      {"/count/count.asp?id=35001", 200, "/count/count.asp"},
      {"/count/count.asp", 400, "/count/count.asp"},
      {"/count/count.asp?id=nosuch", 404, "/count/count.asp"},
      {"/online/count", 200, "/online/count"},
      {"/healthz", 200, "/healthz"},
      {"/no/such/page", 404, "other"},
      // The figures are not on the pages' listener: there it is a page like any unknown.
      {"/metrics", 404, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A request that no route took is counted with the method "other" as well, which keeps made-up
    // paths and methods from each adding a series.
    const std::string method = std::string(c.route) == "other" ? "other" : "GET";
    const scrape before = figures();
    EXPECT_EQ(http_get(port_, c.target).status, c.status);
    const scrape after = figures();
    // A counter for a route and status may be absent until the first such request, so a missing
    // one is taken as 0 before.
    EXPECT_EQ(after.at(requests(c.route, c.status, method)),
              (before.contains(requests(c.route, c.status, method))
                   ? before.at(requests(c.route, c.status, method))
                   : 0) +
                  1);
    // at() throws when the sample is missing, so the latency series has to exist even before its
    // route's first request.
    EXPECT_EQ(after.at(latency_count(c.route, method)),
              before.at(latency_count(c.route, method)) + 1);
  }
  const scrape last = figures();
  EXPECT_GE(last.at("talmeric_clients_online"), 1);
  // One connection per request; the scrapes came over the admin listener's own.
  EXPECT_EQ(last.at("talmeric_http_connections_accepted_total"), std::size(cases));
  EXPECT_EQ(last.at("talmeric_store_up{store=\"counts\"}"), 1);
}

TEST_F(service_metrics, a_use_counted_shows_in_the_group_commit_figures) {
  const scrape before = figures();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(get("/count/count.asp?id=35001").status, 200);
  const scrape after = figures();
  // Each use went in a transaction of its own or shared one: at most 3 more.
  const double batches =
      after.at("talmeric_commit_batch_size_count") - before.at("talmeric_commit_batch_size_count");
  // The number of batches isn't fixed, but whatever it is, their sizes must add up to the 3 uses
  // and each batch must have one duration.
  EXPECT_GE(batches, 1);
  EXPECT_LE(batches, 3);
  EXPECT_EQ(
      after.at("talmeric_commit_batch_size_sum") - before.at("talmeric_commit_batch_size_sum"), 3);
  EXPECT_EQ(after.at("talmeric_commit_duration_seconds_count") -
                before.at("talmeric_commit_duration_seconds_count"),
            batches);
}

TEST_F(service_metrics, the_admin_listener_answers_the_figures_and_nothing_else) {
  const testing::http_answer scraped = http_get(admin_port_, "/metrics");
  EXPECT_EQ(scraped.status, 200);
  EXPECT_EQ(scraped.get_header_value("Content-Type"), metrics::TEXT_FORMAT);
  EXPECT_NE(scraped.body.find("# TYPE talmeric_http_connections_open gauge"), std::string::npos);
  const scrape before = figures();
  // On the pages' listener this address counts a use; here it must give 404 and leave the sum of
  // batch sizes as it was.
  EXPECT_EQ(http_get(admin_port_, "/count/count.asp?id=35001").status, 404);
  EXPECT_EQ(http_get(admin_port_, "/online.htm").status, 404);
  // Nothing was counted by those, and the admin's own requests are not the pages'.
  const scrape after = figures();
  EXPECT_EQ(after.at("talmeric_commit_batch_size_sum"),
            before.at("talmeric_commit_batch_size_sum"));
  // Requests without a route would be counted under this key, so its absence shows that the two
  // 404s above didn't reach the pages' figures.
  EXPECT_FALSE(after.contains(requests("other", 404, "other")));
}

class service_metrics_limits : public service_metrics {
 protected:
  // The limits go into hooks_ before the base classes start the service with them.
  void SetUp() override {
    hooks_.limits.max_connections_per_address = 2;
    hooks_.limits.head_timeout = std::chrono::milliseconds(300);
    service_metrics::SetUp();
  }
};

TEST_F(service_metrics_limits, refused_connections_count_by_reason) {
  // A third connection from one address is closed at once.
  {
    const double before = figures()[refused("per_address")];
    raw_connection first(port_, "127.0.0.7"), second(port_, "127.0.0.7");
    ASSERT_TRUE(first.connected() && second.connected());
    // Waits until the server counts both connections as open, so that the third is certain to be
    // the one over the cap of 2.
    EXPECT_TRUE(grows("talmeric_http_connections_open", 0, 2));
    raw_connection third(port_, "127.0.0.7");
    third.read_until_closed(std::chrono::seconds(5));
    EXPECT_TRUE(third.closed());
    // Polled instead of read once, because the client may see the close before the counter has
    // moved.
    EXPECT_TRUE(grows(refused("per_address"), before, 1));
  }
  // A connection that sends no whole head in time is closed.
  {
    const double before = figures()[refused("timed_out")];
    raw_connection slow(port_, "127.0.0.8");
    // The request line comes without the empty line that ends a head, so the deadline of 300 ms
    // passes with the head unfinished.
    ASSERT_TRUE(slow.send("GET /healthz HTTP/1.1\r\n"));
    slow.read_until_closed(std::chrono::seconds(5));
    EXPECT_TRUE(slow.closed());
    EXPECT_TRUE(grows(refused("timed_out"), before, 1));
  }
}

// The figures are counted on the serving threads while the admin thread reads them:
// none is lost.
TEST_F(service_metrics, counts_stay_exact_under_concurrent_requests_and_scrapes) {
  constexpr int CLIENTS = 4;
  constexpr int EACH = 40;
  const scrape before = figures();
  std::atomic<bool> done{false};
  // Scrapes without a pause for as long as the clients run, so reads and updates of the same
  // figures overlap.
  std::thread scraper([&] {
    while (!done) figures();
  });
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    clients.emplace_back([&] {
      // Each thread has its own client and with it its own connection, as a client isn't made to
      // be shared between threads.
      testing::http_client client(port_);
      for (int i = 0; i < EACH; ++i) EXPECT_EQ(client.get("/healthz").status, 200);
    });
  }
  for (auto& client : clients) client.join();
  // The scraper is ended after the clients, and the last scrape is taken when nothing else is
  // running: its figures must be exact, 4 * 40 = 160 more than before.
  done = true;
  scraper.join();
  const scrape after = figures();
  const double was =
      before.contains(requests("/healthz", 200)) ? before.at(requests("/healthz", 200)) : 0;
  EXPECT_EQ(after.at(requests("/healthz", 200)), was + CLIENTS * EACH);
  EXPECT_EQ(after.at(latency_count("/healthz")),
            before.at(latency_count("/healthz")) + CLIENTS * EACH);
  const std::string all =
      "talmeric_http_request_duration_seconds_bucket{method=\"GET\",route=\"/"
      "healthz\",le=\"+Inf\"}";
  // The +Inf bucket takes in each observation, so it has to equal the count even after concurrent
  // updates.
  EXPECT_EQ(after.at(all), after.at(latency_count("/healthz")));
}

// A count store that fails every batch, as a database that is down does.
class failing_store : public count_store {
 public:
  std::optional<std::vector<use_counts>> record_uses(std::span<const use_request>) override {
    return std::nullopt;
  }
};

class service_metrics_failing_store : public service_metrics {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so that the service starts with this store in place of its usual
    // one. The store is a member, so it is there before SetUp runs and outlasts the test body.
    store_override_ = &failing_;
    service_metrics::SetUp();
  }
  failing_store failing_;
};

TEST_F(service_metrics_failing_store, a_store_that_fails_shows_as_errors_and_down) {
  const scrape before = figures();
  EXPECT_EQ(get("/count/count.asp?id=35001").status, 503);
  const scrape after = figures();
  const std::string errors = "talmeric_store_errors_total{store=\"counts\"}";
  // One use makes one batch, so a single failed request adds exactly one error.
  EXPECT_EQ(after.at(errors), before.at(errors) + 1);
  EXPECT_EQ(after.at("talmeric_store_up{store=\"counts\"}"), 0);
  // No request before this one was answered 503 in this test, so the counter stands at 1 without a
  // value to compare it with.
  EXPECT_EQ(after.at(requests("/count/count.asp", 503)), 1);
}

}  // namespace
}  // namespace talmeric::service
