// The results routes on the service's HTTP core: the body limit is applied from the
// announced length before any body is read, and a result goes in and comes out over HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/page_policy.h"
#include "server/results/results_routes.h"
#include "server/results/sqlite_results_store.h"
#include "tests/server/page_reading.h"
#include "tests/server/result_samples.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using testing::raw_exchange;
using testing::sample_id;
using testing::sample_result;
using testing::status_of;

class results_http : public testing::service_fixture {
 protected:
  void SetUp() override {
    start_in_set_up_ = false;
    service_fixture::SetUp();
    std::string error;
    results_store_ = sqlite_results_store::open(folder_.path() + "/results.sqlite3", error);
    ASSERT_TRUE(results_store_) << error;
    results_settings settings;
    settings.submissions_per_hour = 2;
    results_ = std::make_unique<results_routes>(*results_store_, settings);
    ASSERT_TRUE(results_->load(error)) << error;
    hooks_.results = results_.get();
    // As behind nginx on this machine: the proxy is 127.0.0.1.
    std::string ignored;
    hooks_.proxies = *trusted_proxies::parse({"127.0.0.1"}, ignored);
    start();
  }

  std::string post(const std::string& body, const std::string& extra_headers = "") {
    return raw_exchange(port_,
                        "POST /results HTTP/1.1\r\nHost: x\r\n"
                        "Content-Type: application/json\r\n" +
                            extra_headers + "Content-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body);
  }

  std::unique_ptr<sqlite_results_store> results_store_;
  std::unique_ptr<results_routes> results_;
};

TEST_F(results_http, ResultGoesInAndItsPageComesOut) {
  const std::string created = post(sample_result(5, "AMD EPYC 7B13", 900).dump());
  ASSERT_EQ(status_of(created), 201) << created;
  EXPECT_NE(
      created.find("\"standing\":\"faster than 0 % of 1 results; 1st of 1 on AMD EPYC 7B13\""),
      std::string::npos);
  const testing::http_answer page = get("/results/" + sample_id(5));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("id=\"final-score\""), std::string::npos);
  EXPECT_EQ(get("/results").status, 200);
  EXPECT_EQ(get("/results.json").status, 200);
  EXPECT_EQ(get("/results/" + sample_id(6)).status, 404);
  EXPECT_EQ(status_of(raw_exchange(
                port_, "HEAD /results HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
            200);
  EXPECT_EQ(status_of(raw_exchange(port_,
                                   "PUT /results HTTP/1.1\r\nHost: x\r\n"
                                   "Content-Length: 0\r\n\r\n")),
            405);
}

TEST_F(results_http, BodyLimitAndLengthAreRequired) {
  // Over the limit by its announced length: refused before the body is sent.
  const std::string too_large =
      raw_exchange(port_, "POST /results HTTP/1.1\r\nHost: x\r\nContent-Length: 8193\r\n\r\n{");
  EXPECT_EQ(status_of(too_large), 413);
  const std::string chunked = raw_exchange(
      port_, "POST /results HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n");
  EXPECT_EQ(status_of(chunked), 411);
  // Exactly at the limit is read, and refused for what it is.
  std::string padded = sample_result(1, "M", 900).dump();
  padded.append(8192 - padded.size(), ' ');
  const std::string at_limit = post(padded);
  EXPECT_EQ(status_of(at_limit), 201) << at_limit;
}

TEST_F(results_http, SubmissionsPerAddressAreLimited) {
  EXPECT_EQ(status_of(post(sample_result(1, "M", 900).dump())), 201);
  // A refused one is counted apart: it does not use up what the address may store.
  EXPECT_EQ(status_of(post("{}")), 422);
  EXPECT_EQ(status_of(post(sample_result(2, "M", 900).dump())), 201);
  const std::string limited = post(sample_result(3, "M", 900).dump());
  EXPECT_EQ(status_of(limited), 429);
  EXPECT_NE(limited.find("Retry-After: 3600"), std::string::npos);
  EXPECT_EQ(get("/results/" + sample_id(3)).status, 404);
}

TEST_F(results_http, BehindATrustedProxyTheLimitIsTheForwardedClients) {
  const std::string first = "X-Forwarded-For: 203.0.113.1\r\n";
  EXPECT_EQ(status_of(post(sample_result(1, "M", 900).dump(), first)), 201);
  EXPECT_EQ(status_of(post(sample_result(2, "M", 900).dump(), first)), 201);
  EXPECT_EQ(status_of(post(sample_result(3, "M", 900).dump(), first)), 429);
  // Another client behind the same proxy is not held to the first one's limit.
  EXPECT_EQ(status_of(post(sample_result(4, "M", 900).dump(), "X-Forwarded-For: 203.0.113.2\r\n")),
            201);
  // The refusal's log line names the client, and the proxy it came through.
  std::lock_guard lock(log_mutex_);
  bool named = false;
  for (const std::string& line : log_) {
    named = named || line == "429 POST /results (203.0.113.1 via 127.0.0.1)";
  }
  EXPECT_TRUE(named);
}

TEST_F(results_http, TextsWithControlOrBidiCharactersAre422) {
  for (const char* model : {"Intel\xc2\x9b Core",
                            "AMD \xe2\x80\xae"
                            "31B7",
                            "x\xe2\x81\xa7y"}) {
    const std::string answer = post(sample_result(7, model, 900).dump());
    EXPECT_EQ(status_of(answer), 422) << answer;
  }
  EXPECT_EQ(get("/results/" + sample_id(7)).status, 404);
}

TEST_F(results_http, ResultsPagesRunNoScriptAndAreNeverFramed) {
  ASSERT_EQ(status_of(post(sample_result(5, "AMD EPYC 7B13", 900).dump())), 201);
  for (const std::string& path :
       std::vector<std::string>{"/results", "/results?model=AMD", "/results/" + sample_id(5)}) {
    SCOPED_TRACE(path);
    const testing::http_answer page = get(path);
    ASSERT_EQ(page.status, 200);
    const std::string policy = page.get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    // Its one style element is allowed by its digest.
    const std::string style = testing::between(page.body, "<style>", "</style>");
    EXPECT_NE(policy.find("style-src '" + policy_hash(style) + "'"), std::string::npos) << policy;
    EXPECT_EQ(page.get_header_value("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(get("/results.json").get_header_value("X-Content-Type-Options"), "nosniff");
}

}  // namespace
}  // namespace talmeric::service
