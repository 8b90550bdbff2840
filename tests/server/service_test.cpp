#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "server/pages.h"
#include "tests/server/page_reading.h"
#include "tests/server/server_fixture.h"
#include "text/gbk_literal.h"

namespace talmeric::service {
namespace {

using namespace talmeric::literals;
using testing::between;
using testing::raw_exchange;
using testing::service_fixture;
using testing::status_of;

using service_test = service_fixture;

struct counts_text {
  std::string today, total;
};

counts_text counts_in(const std::string& page) {
  return {between(page, "今天访问："_gbk.bytes(), "&"),
          between(page, "累计访问："_gbk.bytes(), "&")};
}

const char* const COUNT_PATH = "/count/count.asp?id=35001&sx=1&ys=9";

TEST_F(service_test, counts_each_use_and_answers_a_gbk_page) {
  testing::http_answer first = get(COUNT_PATH);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.get_header_value("Content-Type"), "text/html; charset=GBK");
  EXPECT_EQ(first.get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(counts_in(first.body).today, "1");
  EXPECT_EQ(counts_in(first.body).total, "1");

  const counts_text second = counts_in(get(COUNT_PATH).body);
  EXPECT_EQ(second.today, "2");
  EXPECT_EQ(second.total, "2");
}

TEST_F(service_test, counts_each_id_apart) {
  get(COUNT_PATH);
  get(COUNT_PATH);
  const counts_text other = counts_in(get("/count/count.asp?id=other").body);
  EXPECT_EQ(other.today, "1");
  EXPECT_EQ(other.total, "1");
}

TEST_F(service_test, a_new_day_starts_today_at_one_and_keeps_the_total) {
  set_day("2024-03-09");
  get(COUNT_PATH);
  get(COUNT_PATH);
  set_day("2024-03-10");
  const counts_text next_day = counts_in(get(COUNT_PATH).body);
  EXPECT_EQ(next_day.today, "1");
  EXPECT_EQ(next_day.total, "3");
}

TEST_F(service_test, concurrent_hits_lose_no_count) {
  constexpr int THREADS = 8;
  constexpr int HITS = 40;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([this, &answered] {
      testing::http_client c(port_);
      for (int i = 0; i < HITS; ++i) {
        if (c.get(COUNT_PATH).status == 200) ++answered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered, THREADS * HITS);
  const counts_text after = counts_in(get(COUNT_PATH).body);
  EXPECT_EQ(after.today, std::to_string(THREADS * HITS + 1));
  EXPECT_EQ(after.total, std::to_string(THREADS * HITS + 1));
}

std::string client_cookie_of(const testing::http_answer& res) {
  const std::string set_cookie = res.get_header_value("Set-Cookie");
  return set_cookie.substr(0, set_cookie.find(';'));
}

std::string online_in(const testing::http_answer& res) {
  return between(res.body, testing::online_start_marker(), testing::online_end_marker());
}

TEST_F(service_test, presence_page_counts_distinct_cookies_within_thirty_seconds) {
  const testing::http_answer a = get("/online.htm");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.get_header_value("Content-Type"), "text/html; charset=GBK");
  EXPECT_EQ(online_in(a), "1");
  const std::string set_cookie = a.get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  const testing::header_list as_a = {{"Cookie", client_cookie_of(a)}};

  // The same client again: still one, and no new cookie.
  const testing::http_answer a_again = get("/online.htm", as_a);
  EXPECT_EQ(online_in(a_again), "1");
  EXPECT_FALSE(a_again.has_header("Set-Cookie"));

  advance_clock(std::chrono::seconds(10));
  const testing::http_answer b = get("/online.htm", {}, "127.0.0.2");  // a new client
  EXPECT_EQ(online_in(b), "2");
  EXPECT_NE(client_cookie_of(b), client_cookie_of(a));
  const testing::header_list as_b = {{"Cookie", "theme=dark; " + client_cookie_of(b)}};

  advance_clock(std::chrono::seconds(25));  // a silent for 35 s, b for 25 s
  EXPECT_EQ(online_in(get("/online.htm", as_b)), "1");
  EXPECT_EQ(get("/online/count", as_b).body, "{\"online\":1}");
  EXPECT_EQ(get("/online/count", as_a).body, "{\"online\":2}");
}

TEST_F(service_test, presence_page_has_the_count_in_its_25th_div) {
  get("/online.htm");
  const testing::http_answer page = get("/online.htm", {}, "127.0.0.2");
  const auto divs = testing::div_elements(page.body);
  ASSERT_GE(divs.size(), 25u);
  EXPECT_EQ(divs[24].inner_html,
            testing::online_start_marker() + "2" + testing::online_end_marker());
}

TEST_F(service_test, a_forged_cookie_counts_as_a_new_client) {
  const testing::http_answer res =
      get("/online/count", {{"Cookie", "talmeric_client=../../etc/passwd"}});
  EXPECT_EQ(res.body, "{\"online\":1}");
  EXPECT_TRUE(res.has_header("Set-Cookie"));
}

TEST_F(service_test, refuses_bad_requests_and_keeps_serving) {
  const std::string huge(20000, 'a');
  std::string many_headers;
  for (int i = 0; i < 100; ++i) many_headers += "X-H" + std::to_string(i) + ": v\r\n";
  std::string large_headers;
  for (int i = 0; i < 8; ++i)
    large_headers += "X-L" + std::to_string(i) + ": " + std::string(4000, 'b') + "\r\n";
  const struct {
    const char* what;
    std::string request;
  } cases[] = {
      {"no id", "GET /count/count.asp?sx=1&ys=9 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"empty id", "GET /count/count.asp?id=&sx=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"overlong id",
       "GET /count/count.asp?id=" + std::string(65, '7') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"control byte in id", "GET /count/count.asp?id=35%0A001 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"space in id", "GET /count/count.asp?id=35+001 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"high byte in id", "GET /count/count.asp?id=%D4%DA HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"huge request line",
       "GET /count/count.asp?id=1&pad=" + huge + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"huge header", "GET /online.htm HTTP/1.1\r\nHost: x\r\nX-Big: " + huge + "\r\n\r\n"},
      {"too many headers", "GET /online.htm HTTP/1.1\r\nHost: x\r\n" + many_headers + "\r\n"},
      {"too many header bytes", "GET /online.htm HTTP/1.1\r\nHost: x\r\n" + large_headers + "\r\n"},
      {"garbage request line", "GARBAGE\r\n\r\n"},
      {"binary request line",
       std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15)},
      {"unknown method", "BREW /online.htm HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"unknown path", "GET /admin HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"path traversal", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"body over the limit",
       "POST /count/count.asp?id=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + huge},
      {"negative content length",
       "POST /online.htm HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n"},
      {"absurd content length",
       "POST /online.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
      {"GET with a body",
       "GET /online.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 20000\r\n\r\n" + huge},
      {"chunked GET", "GET /online.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string answer = raw_exchange(port_, c.request);
    const int status = status_of(answer);
    EXPECT_GE(status, 400) << c.what << ": " << answer.substr(0, 80);
    EXPECT_LT(status, 500) << c.what << ": " << answer.substr(0, 80);
  }
  // A request cut off half-way and a connection that says nothing.
  raw_exchange(port_, "GET /count/count.asp?id=35001 HTT", std::chrono::milliseconds(200));
  raw_exchange(port_, "", std::chrono::milliseconds(200));

  // None of them was counted, and the service still answers.
  const counts_text after = counts_in(get(COUNT_PATH).body);
  EXPECT_EQ(after.today, "1");
  EXPECT_EQ(after.total, "1");
}

TEST_F(service_test, health_check_answers_ok) {
  const testing::http_answer res = get("/healthz");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "ok\n");
}

}  // namespace
}  // namespace talmeric::service
