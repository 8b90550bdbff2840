/*
 * Tests the running service from outside, comparing the status, headers and body of answers that
 * come over loopback sockets. Each test has a fresh fixture with its own database, so counts start
 * from nothing, and every GET of COUNT_PATH within a test adds a use that later checks must reckon
 * with. Day and clock are moved by hand. Settings are fixed when the service starts, so tests that
 * need others take it down and start it again. A scripted count store stands in where a storage
 * failure is wanted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "server/page_policy.h"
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

// Kept as text, so that a check compares exactly what the page shows.
struct counts_text {
  std::string today, total;
};

counts_text counts_in(const std::string& page) {
  // The page is encoded in GBK, so the labels are converted to GBK bytes before they are searched
  // for; each number runs from its label to the next '&'.
  return {between(page, "今天访问："_gbk.bytes(), "&"),
          between(page, "累计访问："_gbk.bytes(), "&")};
}

// id=35001 is one of the counters the fixture allows. Another test leaves sx and ys out and is
// counted all the same.
const char* const COUNT_PATH = "/count/count.asp?id=35001&sx=1&ys=9";

TEST_F(service_test, counts_each_use_and_answers_a_gbk_page) {
  testing::http_answer first = get(COUNT_PATH);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.get_header_value("Content-Type"), "text/html; charset=GBK");
  EXPECT_EQ(first.get_header_value("Cache-Control"), "no-store");
  // The page includes the use that asked for it, so the very first answer shows 1 and not 0.
  EXPECT_EQ(counts_in(first.body).today, "1");
  EXPECT_EQ(counts_in(first.body).total, "1");

  const counts_text second = counts_in(get(COUNT_PATH).body);
  EXPECT_EQ(second.today, "2");
  EXPECT_EQ(second.total, "2");
}

// A count store that answers every use with the outcome it is set to.
class scripted_store final : public count_store {
 public:
  // Does not follow the outcome that is set; the tests here steer the service through
  // record_batch.
  std::optional<std::vector<use_counts>> record_uses(std::span<const use_request>) override {
    return std::nullopt;
  }
  std::vector<use_outcome> record_batch(std::span<const use_request> uses) override {
    std::lock_guard lock(mutex_);
    // The service may hand over several uses at once and expects one outcome for each, in a list
    // of the same length.
    return std::vector<use_outcome>(uses.size(), outcome_);
  }
  void answer(use_outcome outcome) {
    // The test sets the outcome from its own thread while the service's threads read it.
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
  }

 private:
  std::mutex mutex_;
  use_outcome outcome_;
};

class service_outcome_test : public service_fixture {
 protected:
  void SetUp() override {
    // Has to be set before the base SetUp, which starts the service and chooses the store there.
    // Set later, it would have no effect and the real store would be used.
    store_override_ = &scripted_;
    service_fixture::SetUp();
  }
  // Destroyed before the base class members, which does no harm because TearDown has stopped the
  // service by then.
  scripted_store scripted_;
};

// Counted: the page. Not counted: 503, to be tried again. Not known (the database did not
// answer the commit and could not be asked again): 504, which does not say "not counted",
// and no invitation to try again, which could count the use twice.
TEST_F(service_outcome_test, each_outcome_of_a_use_has_an_answer_of_its_own) {
  struct row {
    const char* name;
    use_outcome outcome;
    int status;
    std::string retry_after;
    std::string body;
  };
  // An outcome is the counts, if there are any, and a flag for \"not known\". No counts with the
  // flag off means the use was surely not stored.
  const row rows[] = {
      {"counted", {use_counts{7, 42}, false}, 200, "", ""},
      {"not counted", {std::nullopt, false}, 503, "1", "the count could not be stored\n"},
      {"not known", {std::nullopt, true}, 504, "", "whether the count was stored is not known\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The service keeps running between rows; only the store's next outcome changes.
    scripted_.answer(r.outcome);
    const testing::http_answer answer = get(COUNT_PATH);
    EXPECT_EQ(answer.status, r.status);
    // Retry-After is expected empty for 200 and 504, and 1 for the use that was surely not counted
    // and may be sent again.
    EXPECT_EQ(answer.get_header_value("Retry-After"), r.retry_after);
    if (r.status == 200) {
      EXPECT_EQ(counts_in(answer.body).today, "7");
      EXPECT_EQ(counts_in(answer.body).total, "42");
    } else {
      EXPECT_EQ(answer.body, r.body);
    }
  }
}

TEST_F(service_test, counts_each_id_apart) {
  get(COUNT_PATH);
  get(COUNT_PATH);
  // The two uses of 35001 must not show here, so the first use of this id reads 1.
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
  // Two uses on the first day and one on the next make a total of 3, while today starts again at
  // 1.
  EXPECT_EQ(next_day.total, "3");
}

TEST_F(service_test, concurrent_hits_lose_no_count) {
  constexpr int THREADS = 8;
  constexpr int HITS = 40;
  std::atomic<int> answered{0};
  // Guards both lists, which all the client threads add to.
  std::mutex seen_mutex;
  std::vector<int> seen_today, seen_total;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, this] {
      // Each thread has a client of its own, so the requests really overlap instead of queueing
      // behind one connection.
      testing::http_client c(port_);
      for (int i = 0; i < HITS; ++i) {
        const testing::http_answer answer = c.get(COUNT_PATH);
        // A failed request is left out here and noticed below, where answered falls short of 320.
        if (answer.status != 200) continue;
        ++answered;
        std::lock_guard lock(seen_mutex);
        seen_today.push_back(std::stoi(counts_in(answer.body).today));
        seen_total.push_back(std::stoi(counts_in(answer.body).total));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads with 40 requests each make 320 uses.
  EXPECT_EQ(answered, THREADS * HITS);
  // Each answer holds its own use: together they are 1 to N, each once.
  std::sort(seen_today.begin(), seen_today.end());
  std::sort(seen_total.begin(), seen_total.end());
  std::vector<int> one_to_n(THREADS * HITS);
  std::iota(one_to_n.begin(), one_to_n.end(), 1);
  // If two answers showed the same number, or one were skipped, the sorted list would differ from
  // 1 to 320.
  EXPECT_EQ(seen_today, one_to_n);
  EXPECT_EQ(seen_total, one_to_n);
  const counts_text after = counts_in(get(COUNT_PATH).body);
  // This request is a use as well, so 321 is expected.
  EXPECT_EQ(after.today, std::to_string(THREADS * HITS + 1));
  EXPECT_EQ(after.total, std::to_string(THREADS * HITS + 1));
}

std::string client_cookie_of(const testing::http_answer& res) {
  // Cuts off the attributes: "name=value; HttpOnly" gives "name=value", which is the form a client
  // sends back in its Cookie header.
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
  // Comes from another address, because clients without a cookie are counted once per address.
  const testing::http_answer b = get("/online.htm", {}, "127.0.0.2");  // a new client
  EXPECT_EQ(online_in(b), "2");
  EXPECT_NE(client_cookie_of(b), client_cookie_of(a));
  // Another cookie is put in front to show that the service finds its own among several.
  const testing::header_list as_b = {{"Cookie", "theme=dark; " + client_cookie_of(b)}};

  advance_clock(std::chrono::seconds(25));  // a silent for 35 s, b for 25 s
  // The window is 30 seconds: the first client has been silent for 35 and is dropped, leaving the
  // second one alone.
  EXPECT_EQ(online_in(get("/online.htm", as_b)), "1");
  EXPECT_EQ(get("/online/count", as_b).body, "{\"online\":1}");
  // The first client's cookie is still valid after its silence, so it joins again and makes two.
  EXPECT_EQ(get("/online/count", as_a).body, "{\"online\":2}");
}

TEST_F(service_test, presence_page_has_the_count_in_its_25th_div) {
  get("/online.htm");
  const testing::http_answer page = get("/online.htm", {}, "127.0.0.2");
  const auto divs = testing::div_elements(page.body);
  ASSERT_GE(divs.size(), 25u);
  // Index 24 is the 25th div. The comparison covers its whole content, so nothing else may stand
  // beside the count and its markers.
  EXPECT_EQ(divs[24].inner_html,
            testing::online_start_marker() + "2" + testing::online_end_marker());
}

TEST_F(service_test, a_forged_cookie_counts_as_a_new_client) {
  // The value is not a well-formed id, so it is handled like a missing cookie: the client is
  // counted and given a new one.
  const testing::http_answer res =
      get("/online/count", {{"Cookie", "talmeric_client=../../etc/passwd"}});
  EXPECT_EQ(res.body, "{\"online\":1}");
  EXPECT_TRUE(res.has_header("Set-Cookie"));
}

TEST_F(service_test, refuses_bad_requests_and_keeps_serving) {
  const std::string huge(20000, 'a');
  std::string fields_100, fields_65;
  for (int i = 0; i < 100; ++i) fields_100 += "X-H" + std::to_string(i) + ": v\r\n";
  // One fewer than the name says, because the case itself adds Host: 64 + 1 = 65 fields.
  for (int i = 0; i < 64; ++i) fields_65 += "X-H" + std::to_string(i) + ": v\r\n";
  std::string large_headers;
  // Eight headers of 4000 bytes each: none is nearly as long as the huge one, but together they
  // pass 32,000 bytes, so this tests the sum.
  for (int i = 0; i < 8; ++i)
    large_headers += "X-L" + std::to_string(i) + ": " + std::string(4000, 'b') + "\r\n";
  // The same value that status_of gives when there is no answer, so the two can be compared
  // directly.
  constexpr int CLOSED = 0;  // the connection is closed without an answer
  // Some rows fix the order of the checks too: a POST to the count page is refused for its method
  // with 405 before its oversized body matters. The binary request gives its length, 15, because
  // it contains zero bytes that would otherwise end the string early.
  const struct {
    const char* what;
    std::string request;
    int status;
    // When a service closes a connection with unread data waiting, TCP may reset it and the client
    // can lose the answer already sent. A request of a megabyte without an end can run into that.
    bool or_closed = false;  // closing without an answer is right too
  } cases[] = {
      {"no id", "GET /count/count.asp?sx=1&ys=9 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"empty id", "GET /count/count.asp?id=&sx=1 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"overlong id",
       "GET /count/count.asp?id=" + std::string(65, '7') + " HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"control byte in id", "GET /count/count.asp?id=35%0A001 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"space in id", "GET /count/count.asp?id=35+001 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"high byte in id", "GET /count/count.asp?id=%D4%DA HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"encoded NUL in id", "GET /count/count.asp?id=35001%00 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"unknown id", "GET /count/count.asp?id=35002 HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"huge request line",
       "GET /count/count.asp?id=1&pad=" + huge + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"huge header", "GET /online.htm HTTP/1.1\r\nHost: x\r\nX-Big: " + huge + "\r\n\r\n", 431},
      {"endless header", "GET /online.htm HTTP/1.1\r\nX-Endless: " + std::string(1 << 20, 'e'), 431,
       true},
      {"too many headers", "GET /online.htm HTTP/1.1\r\nHost: x\r\n" + fields_100 + "\r\n", 431},
      {"65 fields", "GET /online.htm HTTP/1.1\r\nHost: x\r\n" + fields_65 + "\r\n", 431},
      {"too many header bytes", "GET /online.htm HTTP/1.1\r\nHost: x\r\n" + large_headers + "\r\n",
       431},
      {"garbage request line", "GARBAGE\r\n\r\n", 400},
      {"binary request line",
       std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
      {"unknown method", "BREW /online.htm HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"absurd method", std::string(4000, 'M') + " /online.htm HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"method with a separator", "G(T /online.htm HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"unknown path", "GET /admin HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"path traversal", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"dot segments", "GET /count/../online.htm HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"encoded NUL in path", "GET /online.htm%00 HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"absolute target", "GET http://x/online.htm HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400},
      {"body over the limit",
       "POST /count/count.asp?id=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + huge,
       405},
      {"negative content length",
       "POST /online.htm HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
      {"absurd content length",
       "POST /online.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       400},
      {"GET with a body",
       "GET /online.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 20000\r\n\r\n" + huge, 413},
      {"chunked GET", "GET /online.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
       413},
      {"request cut off half-way", "GET /count/count.asp?id=35001 HTT", CLOSED},
      {"nothing sent", "", CLOSED},
  };
  for (const auto& c : cases) {
    // Rows without an answer wait just 200 ms, since the service may go on waiting for the rest of
    // the request and the whole time is then spent. The others return as soon as the answer is
    // complete, so five seconds is only an upper bound.
    const std::string answer = raw_exchange(
        port_, c.request,
        c.status == CLOSED ? std::chrono::milliseconds(200) : std::chrono::milliseconds(5000));
    const int status = status_of(answer);
    if (c.or_closed && status == CLOSED) continue;
    EXPECT_EQ(status, c.status) << c.what << ": " << answer.substr(0, 80);
    if (c.status != CLOSED) {
      // The rest of a refused request may still be arriving, and on a connection kept open it
      // would be read as the next request.
      EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what;
    }
  }

  // None of them was counted, and the service still answers.
  const counts_text after = counts_in(get(COUNT_PATH).body);
  // The 1 is this request itself.
  EXPECT_EQ(after.today, "1");
  EXPECT_EQ(after.total, "1");
}

TEST_F(service_test, serves_the_whole_page_whatever_ranges_are_asked_for) {
  std::string ranges = "bytes=0-0";
  // Builds 700 one-byte ranges, from 0-0 to 699-699.
  for (int i = 1; i < 700; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
  const testing::http_answer whole = get("/online.htm", {{"Range", ranges}});
  EXPECT_EQ(whole.status, 200);
  // One client has asked, so the expected body is the full page for a count of 1, not a 206 with
  // parts of it.
  EXPECT_EQ(whole.body, presence_page(1));
  EXPECT_FALSE(whole.has_header("Content-Range"));
}

TEST_F(service_test, answers_pipelined_requests_in_order_and_counts_each) {
  testing::raw_connection c(port_);
  const std::string count = std::string("GET ") + COUNT_PATH + " HTTP/1.1\r\nHost: x\r\n\r\n";
  // All four requests go out in one piece before an answer is read. The last one asks for the
  // connection to be closed, which lets the read below end before its ten seconds.
  ASSERT_TRUE(c.send(count + "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n" + count +
                     "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const std::string answers = c.read_until_closed(std::chrono::seconds(10));
  const auto first = answers.find("今天访问："_gbk.bytes() + "1&");
  const auto health = answers.find("ok\n");
  const auto second = answers.find("今天访问："_gbk.bytes() + "2&");
  // rfind takes the last \"ok\" and find the first, so the two health answers are told apart.
  const auto last = answers.rfind("ok\n");
  // Checking last is enough: a text that was not found has the position npos, the largest value,
  // and one of the comparisons below then fails.
  ASSERT_NE(last, std::string::npos) << answers;
  EXPECT_LT(first, health);
  EXPECT_LT(health, second);
  EXPECT_LT(second, last);
}

TEST_F(service_test, head_answers_the_count_page_and_counts_nothing) {
  // The head may announce a length for a body that HEAD does not get, so raw_exchange cannot see
  // the end by itself; Connection: close ends the read.
  const std::string answer =
      raw_exchange(port_, std::string("HEAD ") + COUNT_PATH +
                              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_NE(answer.find("text/html; charset=GBK"), std::string::npos);
  // The blank line after the head is the end of the answer, so no body was sent.
  EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
  EXPECT_EQ(counts_in(get(COUNT_PATH).body).total, "1");
}

TEST_F(service_test, an_unknown_counter_id_is_answered_404_and_stores_nothing) {
  EXPECT_EQ(get("/count/count.asp?id=stranger").status, 404);
  EXPECT_EQ(get("/count/count.asp?id=35001").status, 200);
  // Reads the database itself while the service runs: the refused id has left no row, not even one
  // with a count of zero.
  EXPECT_EQ(testing::stored_ids(folder_.path() + "/counts.sqlite3"),
            std::vector<std::string>{"35001"});
}

TEST_F(service_test, a_client_without_the_cookie_counts_once_per_address) {
  // No cookie is sent back, so five requests from one address still count as one client.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("/online/count").body, "{\"online\":1}");
  EXPECT_EQ(get("/online/count", {}, "127.0.0.2").body, "{\"online\":2}");
  // At 31 seconds both addresses are past the 30-second window, and the next request is alone.
  advance_clock(std::chrono::seconds(31));
  EXPECT_EQ(get("/online/count").body, "{\"online\":1}");
}

TEST_F(service_test, health_check_answers_ok) {
  const testing::http_answer res = get("/healthz");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "ok\n");
}

TEST_F(service_test, every_answer_forbids_sniffing_framing_and_referrers) {
  // The last two paths are refused, so the headers are checked on error answers as well as on
  // pages.
  for (const char* path : {COUNT_PATH, "/online.htm", "/online/count", "/healthz", "/nowhere",
                           "/count/count.asp?id=%00"}) {
    SCOPED_TRACE(path);
    const testing::http_answer answer = get(path);
    EXPECT_EQ(answer.get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.get_header_value("Referrer-Policy"), "no-referrer");
    const std::string policy = answer.get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
  // The count page has no script, so its policy must not allow one.
  EXPECT_EQ(get(COUNT_PATH).get_header_value("Content-Security-Policy").find("script-src"),
            std::string::npos);
}

TEST_F(service_test, the_presence_pages_policy_allows_exactly_its_own_script) {
  const testing::http_answer page = get("/online.htm");
  // The browser hashes the exact bytes between the tags, so the hash is taken from the script as
  // it was sent, spaces and line breaks included.
  const std::string script = between(page.body, "<script>", "</script>");
  ASSERT_FALSE(script.empty());
  const std::string policy = page.get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("script-src '" + policy_hash(script) + "'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
  // A known digest: SHA-256 of "abc".
  EXPECT_EQ(policy_hash("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST_F(service_test, made_up_client_ids_are_not_counted) {
  // 200 requests, each with a new well-formed id of its own making: with or without a
  // MAC, they count as one client without a cookie.
  for (int i = 0; i < 200; ++i) {
    // 32 hex digits and the terminating zero.
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i + 1);
    // Odd rounds send the bare id, even rounds add a dot and the id again where a real MAC would
    // be.
    const std::string value = i % 2 ? std::string(id) : std::string(id) + "." + std::string(id);
    const testing::http_answer answer =
        get("/online/count", {{"Cookie", "talmeric_client=" + value}});
    ASSERT_EQ(answer.status, 200);
  }
  // This request has no cookie and comes from the same address as the 200 before it, so the count
  // stays at 1.
  EXPECT_EQ(get("/online/count").body, "{\"online\":1}");
}

TEST_F(service_test, an_address_gets_a_bounded_number_of_new_cookies_per_window) {
  // SetUp has already started the service with the usual settings, and it takes the hooks over
  // when it is built.
  TearDown();
  hooks_.new_cookies_per_address = 3;
  start();
  int issued = 0;
  // The cookies handed out are not sent back, so each request asks for a new one: the first three
  // get it, the other three do not.
  for (int i = 0; i < 6; ++i) issued += get("/online/count").has_header("Set-Cookie") ? 1 : 0;
  EXPECT_EQ(issued, 3);
  // Another address has its own allowance, and its client counts.
  const testing::http_answer other = get("/online/count", {}, "127.0.0.3");
  EXPECT_TRUE(other.has_header("Set-Cookie"));
  // The first address counts as one client in spite of its six requests and three cookies, and
  // this one is the second.
  EXPECT_EQ(other.body, "{\"online\":2}");
}

TEST_F(service_test, a_cookie_of_the_previous_key_counts_and_is_signed_anew) {
  const std::string old_key(32, 'o'), new_key(32, 'n');
  TearDown();
  // The first key signs new cookies; the second is the previous one, accepted so that clients are
  // not lost when the key changes.
  hooks_.cookies = cookie_keys(new_key, old_key);
  start();
  // Made with the old key alone, as a service would have issued it before the change.
  const std::string old_cookie = cookie_keys(old_key, {}).issue();
  const testing::http_answer answer =
      get("/online/count", {{"Cookie", "talmeric_client=" + old_cookie}});
  EXPECT_EQ(answer.body, "{\"online\":1}");
  const std::string renewed = client_cookie_of(answer);
  // The first 32 characters of a cookie are its id. Signing that same id with the new key must
  // give the renewed cookie, so the client keeps its identity and just the signature changes.
  EXPECT_EQ(renewed, "talmeric_client=" + cookie_keys(new_key, {}).sign(old_cookie.substr(0, 32)));
  // The renewed cookie is the same client.
  EXPECT_EQ(get("/online/count", {{"Cookie", renewed}}).body, "{\"online\":1}");
}

}  // namespace
}  // namespace talmeric::service
