/*
 * Drives fetch_url from the address it is given to the body, headers and cookies it hands back.
 * Many tests replace the exchange routine with a scripted worker that runs on its own thread and
 * shares its settings and findings with the test under one mutex. Others replace the tick source
 * to place the time limit exactly, or run the real worker against a loopback server. The
 * replacements outlive a single test, so the fixture puts them back after each one. A test that
 * lets fetch_url time out should see its worker end before the shared state is used again.
 */
#include "net/fetch_url.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include "platform/win32/system_headers.h"
#else
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/http_exchange.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wine.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

using testing::http_response;
using testing::loopback_server;

text t(const std::string& bytes) {
  return text(bytes);
}

byte_string b(std::string_view bytes) {
  return byte_string(bytes);
}

// --- A stand-in exchange worker, for what the real one cannot show on demand. ---------

struct scripted_worker {
  // Guards the fields below, which the test thread and the worker thread both use.
  std::mutex mutex;
  // Signalled both when a held worker is let go and when a worker has finished, so waiters check
  // their own condition after waking.
  std::condition_variable changed;
  int runs = 0;
  fetch_record last_request;
  // When false, the worker ends without writing an answer into the channel.
  bool write_result = true;
  bool held = false;
  // Set after the answer is in the channel, so a test that sees it knows the worker no longer
  // writes there.
  bool finished = false;
  std::chrono::milliseconds delay{0};
  std::int32_t limit_ms = 0;         // as the driver gave it
  std::size_t body_size = 0;         // 0: the body is "body"
  // Kept just for comparing addresses. The buffer has been moved away by the time this is stored,
  // so it must not be read through.
  const char* body_bytes = nullptr;  // where the body written was held
};

// The replaced routine is a plain function that receives no test object, so it reaches its
// settings through this one instance. Being static, the instance also outlives a worker that is
// still running after its fetch has timed out.
scripted_worker& worker() {
  static scripted_worker instance;
  return instance;
}

// Records the request, waits while held, then answers "body" with headers and cookies.
void scripted_exchange(std::shared_ptr<fetch_channel> channel, std::int32_t limit_ms) {
  scripted_worker& w = worker();
  // A unique_lock, since the wait below has to give the mutex back while the worker is held and
  // the sleep further down must run without it.
  std::unique_lock lock(w.mutex);
  ++w.runs;
  w.limit_ms = limit_ms;
  std::optional<fetch_record> record = channel->read_record();
  // Copied before the record is reused for the answer, which overwrites items 1, 2 and 6.
  if (record) w.last_request = *record;
  // The mutex is free during this wait, so a test can still read the recorded request or clear the
  // hold.
  w.changed.wait(lock, [&] { return !w.held; });
  // The settings are copied while locked, so the sleep and the write can run unlocked and do not
  // block a test that asks for runs() or last_request().
  const auto delay = w.delay;
  const bool write = w.write_result;
  const std::size_t body_size = w.body_size;
  lock.unlock();
  std::this_thread::sleep_for(delay);
  const char* body_bytes = nullptr;
  if (record && write) {
    record->item(1) = body_size > 0 ? b(std::string(body_size, 'x')) : b("body");
    // Has to be read before the record is moved into the channel, because the item gives up its
    // buffer there.
    body_bytes = record->item(1).data();
    record->item(2) = b("c=1;");
    record->item(6) = b("HTTP/1.1 200 OK\r\n");
    channel->write_record(std::move(*record));
  }
  // Locked again to publish the address and the end together, after the answer has been written.
  lock.lock();
  w.body_bytes = body_bytes;
  w.finished = true;
  w.changed.notify_all();
}

// Runs the real worker and notes when it has ended, with the channel still readable.
std::atomic<bool> real_worker_finished{false};
std::atomic<bool> real_worker_left_result{false};
// The channel is passed on as a copy of the shared pointer, which keeps this function's own
// reference for the reading afterwards. The result flag is stored before the finished flag, so a
// test that polls the second can rely on the first.
void observed_real_exchange(std::shared_ptr<fetch_channel> channel, std::int32_t limit_ms) {
  run_http_exchange(channel, limit_ms);
  real_worker_left_result = channel->read_record().has_value();
  real_worker_finished = true;
}

// Gives the tests control of the shared scripted worker and undoes the replaced routine, tick
// source and thread failure after each test, also when an assertion ended it early.
class FetchUrl : public ::testing::Test {
 protected:
  void TearDown() override {
    // Comes first so that a worker still held by a test that stopped early can run to its end.
    release_worker();
    replace_exchange_routine_for_tests(nullptr);
    set_tick_source_for_tests(nullptr);
    fail_thread_creation_for_tests(false);
  }

  // Call this before hold_worker() or any change to the worker's fields, since it sets them all
  // back to their defaults. With a body size of 0 the answer is "body".
  void use_scripted_worker(std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    scripted_worker& w = worker();
    std::lock_guard lock(w.mutex);
    w.runs = 0;
    w.last_request = fetch_record{};
    w.write_result = true;
    w.held = false;
    w.finished = false;
    w.delay = delay;
    w.limit_ms = 0;
    w.body_size = 0;
    w.body_bytes = nullptr;
    replace_exchange_routine_for_tests(scripted_exchange);
  }

  // Takes effect for a worker that reaches its wait after this call, so it belongs before
  // fetch_url.
  void hold_worker() {
    std::lock_guard lock(worker().mutex);
    worker().held = true;
  }

  void release_worker() {
    {
      // The lock ends with this block, before the notification, so the woken worker does not run
      // straight into a mutex that is still taken.
      std::lock_guard lock(worker().mutex);
      worker().held = false;
    }
    worker().changed.notify_all();
  }

  // Returns false if the worker has not ended within ten seconds. After a time-out the worker may
  // still be running; without this wait it could set the finished flag after the next test has
  // reset it.
  bool wait_worker_finished() {
    std::unique_lock lock(worker().mutex);
    return worker().changed.wait_for(lock, std::chrono::seconds(10),
                                     [] { return worker().finished; });
  }

  // Returns a copy made under the lock, so the caller can compare it while the worker goes on.
  fetch_record last_request() {
    std::lock_guard lock(worker().mutex);
    return worker().last_request;
  }

  int runs() {
    std::lock_guard lock(worker().mutex);
    return worker().runs;
  }
};

// A time-out is reported through the returned body, so the message is needed as bytes to compare
// with.
const byte_string& timeout_bytes() {
  static const byte_string bytes(FETCH_TIMEOUT_MESSAGE.view());
  return bytes;
}

TEST_F(FetchUrl, TimeoutMessageUsesFullWidthQuotes) {
  EXPECT_EQ(
      FETCH_TIMEOUT_MESSAGE,
      "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"_gbk);
  EXPECT_EQ(FETCH_TIMEOUT_MESSAGE.view().find('"'), std::string_view::npos);
  // The quote has to be present as the two-byte GBK character; the check above rules out the
  // one-byte ASCII quote.
  EXPECT_NE(FETCH_TIMEOUT_MESSAGE.view().find("\xA3\xA2"), std::string_view::npos);
}

TEST_F(FetchUrl, AddressOfOnlySpacesStartsNothing) {
  use_scripted_worker();
  text headers("keep");
  // The address mixes plain blanks with a two-byte GBK space. Both kinds count as blank, so no
  // worker runs and the headers output keeps its old value.
  EXPECT_EQ(fetch_url(t("  \xA1\xA1 "), {.raw_headers_out = &headers}), byte_string());
  EXPECT_EQ(fetch_url(text()), byte_string());
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(headers, t("keep"));
}

struct normalisation_case {
  const char* given;
  const char* fetched;
};

class FetchUrlNormalisation : public FetchUrl,
                              public ::testing::WithParamInterface<normalisation_case> {};

TEST_P(FetchUrlNormalisation, PutsHttpInFrontOfAddressesWithoutScheme) {
  use_scripted_worker();
  fetch_url(t(GetParam().given));
  EXPECT_EQ(last_request().item_text(1), t(GetParam().fetched));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchUrlNormalisation,
    ::testing::Values(normalisation_case{"hosta/index.htm", "http://hosta/index.htm"},
                      normalisation_case{"http://hosta/", "http://hosta/"},
                      normalisation_case{"https://hosta/", "https://hosta/"},
                      normalisation_case{"HTTP://hosta/", "http://HTTP://hosta/"},
                      normalisation_case{" http://hosta/", "http:// http://hosta/"},
                      normalisation_case{"http:/hosta", "http://http:/hosta"}));

TEST_F(FetchUrl, RequestRecordCarriesEveryGivenSetting) {
  use_scripted_worker();
  // Method 1 becomes POST. The body contains a zero byte, so it has to travel by length and not as
  // text.
  fetch_url(t("hosta/"), {.method = 1,
                          .proxy = t("proxyhost:3128"),
                          .extra_headers = t("X-A: 1\r\n"),
                          .post_data = b(std::string_view("a\0b", 3)),
                          .send_cookies = t("s=2"),
                          .allow_redirect = false});
  // In a request, items 1 to 7 are address, verb, proxy, extra headers, body, cookies and the
  // redirect flag, which is the text 真 or 假.
  fetch_record expected;
  expected.item(1) = b("http://hosta/");
  expected.item(2) = b("POST");
  expected.item(3) = b("proxyhost:3128");
  expected.item(4) = b("X-A: 1\r\n");
  expected.item(5) = b(std::string_view("a\0b", 3));
  expected.item(6) = b("s=2");
  expected.item(7) = byte_string("假"_gbk.view());
  EXPECT_EQ(last_request().items, expected.items);
}

TEST_F(FetchUrl, AbsentSettingsTakeTheirDefaults) {
  use_scripted_worker();
  fetch_url(t("hosta/"));
  fetch_record expected;
  expected.item(1) = b("http://hosta/");
  expected.item(2) = b("GET");
  expected.item(7) = byte_string("真"_gbk.view());
  EXPECT_EQ(last_request().items, expected.items);
  // Method 2 falls back to GET just as an absent method does.
  fetch_url(t("hosta/"), {.method = 2});
  EXPECT_EQ(last_request().item_text(2), t("GET"));
  fetch_url(t("hosta/"), {.allow_redirect = true});
  EXPECT_EQ(last_request().item_text(7), "真"_gbk);
}

// The answer uses the same record with other meanings: item 1 is the body, item 2 the cookie text
// and item 6 the raw headers.
TEST_F(FetchUrl, OutputsReceiveTheResultRecord) {
  use_scripted_worker();
  text headers("old");
  text cookies("old");
  EXPECT_EQ(fetch_url(t("hosta/"), {.raw_headers_out = &headers, .cookies_out = &cookies}),
            b("body"));
  EXPECT_EQ(headers, t("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(cookies, t("c=1;"));
}

TEST_F(FetchUrl, WorkerThatLeavesNoResultGivesEmptyBodyAndNoOutputs) {
  use_scripted_worker();
  {
    // The worker is changed after use_scripted_worker(), which would otherwise set the field back
    // to true.
    std::lock_guard lock(worker().mutex);
    worker().write_result = false;
  }
  text headers("keep");
  text cookies("keep");
  EXPECT_EQ(fetch_url(t("hosta/"), {.raw_headers_out = &headers, .cookies_out = &cookies}),
            byte_string());
  // A result that cannot be read back counts the same.
  replace_exchange_routine_for_tests([](std::shared_ptr<fetch_channel> channel, std::int32_t) {
    fetch_record result;
    result.item(1) = b("body");
    channel->write_record(result);
    // Item 1 fills the first eight bytes, so ten bytes hold the whole body but break off inside
    // the length of item 2. A readable first item is not enough: the body comes back empty and the
    // outputs keep their values.
    channel->replace_stream_bytes(channel->stream_bytes().substr(0, 10));
  });
  EXPECT_EQ(fetch_url(t("hosta/"), {.raw_headers_out = &headers, .cookies_out = &cookies}),
            byte_string());
  EXPECT_EQ(headers, t("keep"));
  EXPECT_EQ(cookies, t("keep"));
}

TEST_F(FetchUrl, TheBodyComesBackInTheBytesTheWorkerWrote) {
  use_scripted_worker();
  {
    std::lock_guard lock(worker().mutex);
    // 4 MiB is far more than a string object can hold inside itself, so moving it hands over a
    // heap buffer whose address can be followed.
    worker().body_size = std::size_t{4} << 20;
  }
  const byte_string body = fetch_url(t("hosta/"));
  ASSERT_EQ(body.size(), std::size_t{4} << 20);
  std::lock_guard lock(worker().mutex);
  EXPECT_EQ(body.data(), worker().body_bytes);  // moved through the channel, never copied
}

TEST_F(FetchUrl, TheWorkerIsGivenTheCallersLimit) {
  use_scripted_worker();
  // Reads the limit under the lock. The caller's seconds arrive as milliseconds, 90 as 90000, and
  // an absent limit arrives as 60000.
  const auto given = [this] {
    std::lock_guard lock(worker().mutex);
    return worker().limit_ms;
  };
  fetch_url(t("hosta/"));
  EXPECT_EQ(given(), 60000);
  fetch_url(t("hosta/"), {.timeout_seconds = 90});
  EXPECT_EQ(given(), 90000);
  fetch_url(t("hosta/"), {.timeout_seconds = 5});
  EXPECT_EQ(given(), 5000);
}

// --- Time limit, with the tick count under the test's control. -------------------------

std::atomic<std::uint32_t> fake_start{0};
std::atomic<std::uint32_t> fake_later{0};
// Counts the readings, so that the first one can be told from those that follow.
std::atomic<int> fake_reads{0};
// The first reading marks the start of the wait and every later one gives the second value, so the
// elapsed time is exact however long the test really runs.
std::uint32_t fake_ticks() {
  return fake_reads++ == 0 ? fake_start.load() : fake_later.load();
}

void set_fake_ticks(std::uint32_t start, std::uint32_t later) {
  // Without this reset the count would go on from the previous test and the start value would
  // never be returned.
  fake_reads = 0;
  fake_start = start;
  fake_later = later;
  set_tick_source_for_tests(fake_ticks);
}

// The two tick values are what the first and the later readings return; their difference is the
// elapsed time that is held against the limit.
struct limit_case {
  const char* name;
  std::optional<std::int32_t> timeout_seconds;
  std::uint32_t start;
  std::uint32_t later;
  bool timed_out;
};

class FetchUrlLimit : public FetchUrl, public ::testing::WithParamInterface<limit_case> {};

// Reaching the limit wins over a finished worker: when both are found in the same pass, the caller
// gets the time-out message and the headers output stays untouched.
TEST_P(FetchUrlLimit, TimeOutWhenTheElapsedTimeReachesTheLimit) {
  const limit_case& c = GetParam();
  // The short delay lets fetch_url begin its wait before the worker ends.
  use_scripted_worker(std::chrono::milliseconds(20));
  set_fake_ticks(c.start, c.later);
  text headers("keep");
  const byte_string body =
      fetch_url(t("hosta/"), {.timeout_seconds = c.timeout_seconds, .raw_headers_out = &headers});
  set_tick_source_for_tests(nullptr);
  EXPECT_EQ(body, c.timed_out ? timeout_bytes() : b("body"));
  EXPECT_EQ(headers, c.timed_out ? t("keep") : t("HTTP/1.1 200 OK\r\n"));
  // In the rows that time out, fetch_url may return while the worker is still running.
  wait_worker_finished();
}

// With a limit of 5 s, ticks 1000 and 5999 are 4999 ms apart and give the body, while 1000 and
// 6000 give the time-out. The difference is unsigned, so a wrap does no harm: from 0xFFFFFF00 to
// 0x10 is 0x110, or 272 ms, and to 0x1400 it is 0x1500, or 5376 ms. The last row crosses the sign
// bit with the same 5376 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchUrlLimit,
    ::testing::Values(
        // Absent: 60000 ms. The worker ends in the pass that reaches the limit: time-out.
        limit_case{"absent_below", std::nullopt, 1000, 1000 + 59999, false},
        limit_case{"absent_reached", std::nullopt, 1000, 1000 + 60000, true},
        limit_case{"five_below", 5, 1000, 1000 + 4999, false},
        limit_case{"five_reached", 5, 1000, 1000 + 5000, true},
        // A negative limit is passed at once: the worker's end is a time-out.
        limit_case{"negative", -1, 1000, 1000, true},
        // The tick count wraps between the two readings.
        limit_case{"wrap_32_below", 5, 0xFFFFFF00u, 0x00000010u, false},
        limit_case{"wrap_32_reached", 5, 0xFFFFFF00u, 0x00001400u, true},
        limit_case{"wrap_31_reached", 5, 0x7FFFFF00u, 0x80001400u, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A tick count that stands one millisecond short of the limit for a few readings, then
// reaches it, while the worker never ends.
std::atomic<int> short_of_limit_reads{0};
// Reading 0 gives the start, readings 1 to 3 an elapsed time of 4999 ms, and from reading 4 on it
// is 5000 ms, which meets the limit of 5 s.
std::uint32_t one_short_then_reached() {
  const int read = short_of_limit_reads++;
  if (read == 0) return 1000;
  return read < 4 ? 1000 + 4999 : 1000 + 5000;
}

TEST_F(FetchUrl, AWaitWokenShortlyBeforeTheLimitWaitsOnlyForWhatRemains) {
  use_scripted_worker();
  hold_worker();
  short_of_limit_reads = 0;
  set_tick_source_for_tests(one_short_then_reached);
  // Real time is measured apart from the replaced tick count, since the test is about how long the
  // waits really last.
  const auto start = std::chrono::steady_clock::now();
  const byte_string body = fetch_url(t("hosta/"), {.timeout_seconds = 5});
  const auto waited = std::chrono::steady_clock::now() - start;
  set_tick_source_for_tests(nullptr);
  EXPECT_EQ(body, timeout_bytes());
  // One deadline: with 1 ms left, a pass waits about 1 ms, not another full 5 s.
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  // The worker is still held after the time-out and could not finish without this.
  release_worker();
  EXPECT_TRUE(wait_worker_finished());
}

TEST_F(FetchUrl, SilentServerGivesTheTimeOutAtTheLimit) {
  loopback_server server(http_response("never sent"));
  // The server accepts the request but keeps its answer back, so the wait can end just by the
  // limit.
  server.hold_responses();
  text headers("keep");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_url(t(server.url("/count/count.asp")),
                      {.timeout_seconds = 2, .raw_headers_out = &headers}),
            timeout_bytes());
  const auto waited = std::chrono::steady_clock::now() - start;
  // Shows that the request did arrive, so the time-out comes from the silence and not from a
  // connection that was never made.
  ASSERT_TRUE(server.wait_for_requests(1));
  // Ten milliseconds of slack allow for clocks that tick coarsely or are rounded differently.
  EXPECT_GE(waited, std::chrono::milliseconds(1990));
  // Bounded by the limit, not by the layer's own wait for the silent server.
  EXPECT_LT(waited, std::chrono::milliseconds(2000 + 1500));
  EXPECT_EQ(headers, t("keep"));
  server.release_responses();
}

TEST_F(FetchUrl, ZeroLimitTimesOutAtOnceAndLeavesOutputsAlone) {
  use_scripted_worker();
  // Held so that the worker cannot finish first; with a limit of 0, an elapsed time of 0 already
  // reaches it.
  hold_worker();
  text headers("keep");
  text cookies("keep");
  EXPECT_EQ(fetch_url(t("hosta/"),
                      {.timeout_seconds = 0, .raw_headers_out = &headers, .cookies_out = &cookies}),
            timeout_bytes());
  EXPECT_EQ(headers, t("keep"));
  EXPECT_EQ(cookies, t("keep"));
  release_worker();
  EXPECT_TRUE(wait_worker_finished());
}

// Processor time the calling thread has used so far.
long long thread_cpu_microseconds() {
#if defined(_WIN32)
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  // Joins the two 32-bit halves of a FILETIME; the shift binds tighter than the bitwise or, so the
  // high half is moved up first.
  const auto ticks = [](const FILETIME& t) {
    return static_cast<long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  };
  return (ticks(kernel) + ticks(user)) / 10;  // 100 ns units
#else
  rusage used{};
  // RUSAGE_THREAD counts the calling thread alone; usage for the whole process would mix in other
  // threads and blur the spin check.
  getrusage(RUSAGE_THREAD, &used);
  return (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000000LL + used.ru_utime.tv_usec +
         used.ru_stime.tv_usec;
#endif
}

TEST_F(FetchUrl, WorkerThatCannotStartTimesOutWithoutSpinning) {
  use_scripted_worker();
  fail_thread_creation_for_tests(true);
  // A negative limit has already passed when the wait begins, so this call returns the message
  // without a real wait even though no worker exists.
  EXPECT_EQ(fetch_url(t("hosta/"), {.timeout_seconds = -5}), timeout_bytes());

  // Processor time and real time are taken around the same call. A loop that spun through the
  // one-second wait would use close to 1,000,000 microseconds; the bound below is half of that.
  const long long before = thread_cpu_microseconds();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_url(t("hosta/"), {.timeout_seconds = 1}), timeout_bytes());
  const auto waited = std::chrono::steady_clock::now() - start;
  const long long after = thread_cpu_microseconds();
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  // The loop pauses between failed waits: a small share of one core, not all of it.
  EXPECT_LT(after - before, 500000LL);
  EXPECT_EQ(runs(), 0);
}

// --- Messages of the calling thread during the wait. -----------------------------------

class counting_queue final : public message_queue_backend {
 public:
  void post(ui_task) override {}
  // Runs no messages and just counts how often the wait asks for them.
  void dispatch_pending() override { ++dispatches; }
  // Atomic because the fetching thread, which is not the test's own in one case, does the
  // counting.
  std::atomic<int> dispatches{0};
};

#if !defined(_WIN32)
// Linux: the window toolkit does not announce its messages, so the queue's own thread
// wakes every few milliseconds. On Windows the wait wakes when a message arrives
// (tests/platform/win32/thread_message_queue_test.cpp).
TEST_F(FetchUrl, QueueThreadKeepsDispatchingWhileItWaits) {
  counting_queue queue;
  install_message_queue(&queue);
  // 200 ms of waiting leaves room for many wake-ups a few milliseconds apart, so more than three
  // is a cautious bound.
  use_scripted_worker(std::chrono::milliseconds(200));
  const byte_string body = fetch_url(t("hosta/"), {.timeout_seconds = 10});
  // Uninstalled while the local queue still exists, so no pointer to it stays behind.
  install_message_queue(nullptr);
  // Wake-ups for messages do not end the wait early.
  EXPECT_EQ(body, b("body"));
  EXPECT_GT(queue.dispatches.load(), 3);
}
#endif

TEST_F(FetchUrl, OtherThreadsDispatchOncePerWakeUp) {
  counting_queue queue;
  install_message_queue(&queue);
  use_scripted_worker(std::chrono::milliseconds(100));
  byte_string body;
  // fetch_url runs on a thread other than the one that installed the queue. The sole wake-up there
  // is the worker's end, hence exactly one dispatch. The join makes the body ready to read.
  std::thread([&] { body = fetch_url(t("hosta/"), {.timeout_seconds = 10}); }).join();
  install_message_queue(nullptr);
  EXPECT_EQ(body, b("body"));
  EXPECT_EQ(queue.dispatches.load(), 1);
}

// --- The real exchange worker against a loopback server. -------------------------------

TEST_F(FetchUrl, FetchesFromALoopbackServer) {
  loopback_server server(
      http_response("hello", "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\n"));
  text headers;
  text cookies;
  EXPECT_EQ(fetch_url(t(server.host() + "/count.asp?id=1"),
                      {.raw_headers_out = &headers, .cookies_out = &cookies}),
            b("hello"));
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_EQ(server.requests()[0].rfind("GET /count.asp?id=1 HTTP/1.1\r\n", 0), 0u)
      << server.requests()[0];
  EXPECT_EQ(headers.view().substr(0, 17), "HTTP/1.1 200 OK\r\n");
  // The attributes after each first semicolon are left out, and the pairs follow each other in the
  // order of the header lines.
  EXPECT_EQ(cookies, t("a=1;b=2;"));
}

// A refused connection is not a time-out: the worker does write a result, with empty items, so the
// old cookie text is replaced by an empty one where a time-out would have kept it.
TEST_F(FetchUrl, RefusedConnectionGivesEmptyBodyAndEmptyOutputs) {
  const std::uint16_t port = testing::refused_loopback_port();
  text headers("old");
  text cookies("old");
  EXPECT_EQ(
      fetch_url(t("http://127.0.0.1:" + std::to_string(port) + "/"),
                {.timeout_seconds = 10, .raw_headers_out = &headers, .cookies_out = &cookies}),
      byte_string());
  EXPECT_EQ(cookies, t(""));
}

struct decoding_case {
  const char* name;
  std::optional<std::int32_t> body_decoding;
  std::string body;
  std::string expected;
};

class FetchUrlDecoding : public FetchUrl, public ::testing::WithParamInterface<decoding_case> {};

// Decoding 1 turns UTF-8 into GBK, and 2 turns Big5 into Simplified Chinese in GBK. Absent, 0, 3
// and -1 leave the bytes alone. A converted body is treated as text and ends at its first zero
// byte, so with_zero becomes "ab"; unconverted it keeps all six bytes.
TEST_P(FetchUrlDecoding, ReencodesTheBodyAsAsked) {
  const decoding_case& c = GetParam();
  if (std::string_view(c.name) == "big5") {
    SKIP_WHERE_WINE_DIFFERS("LCMapStringA does not map Traditional to Simplified Chinese");
  }
  loopback_server server(http_response(c.body));
  EXPECT_EQ(fetch_url(t(server.url("/")), {.body_decoding = c.body_decoding}), b(c.expected));
}

const std::string utf8_text = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string big5_text = "\xC5\xE9\xB4\xFA\xB8\xD5";
// The length counts two letters, the zero byte and a three-byte character; without it the string
// would end after "ab".
const std::string with_zero("ab\0\xE4\xB8\xAD", 6);

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchUrlDecoding,
    ::testing::Values(decoding_case{"absent", std::nullopt, utf8_text, utf8_text},
                      decoding_case{"none", 0, utf8_text, utf8_text},
                      decoding_case{"utf8", 1, utf8_text, "\xD6\xD0\xCE\xC4"},
                      decoding_case{"big5", 2, big5_text, "\xCC\xE5\xB2\xE2\xCA\xD4"},
                      decoding_case{"three", 3, big5_text, big5_text},
                      decoding_case{"minus_one", -1, big5_text, big5_text},
                      decoding_case{"zero_bytes_kept", 0, with_zero, with_zero},
                      decoding_case{"zero_bytes_utf8", 1, with_zero, "ab"},
                      decoding_case{"zero_bytes_big5", 2, with_zero, "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchUrl, SlowServerTimesOutAndTheAbandonedWorkerEndsOnItsOwn) {
  // Both flags outlive the test, so values left by an earlier run would end the polling below at
  // once.
  real_worker_finished = false;
  real_worker_left_result = false;
  replace_exchange_routine_for_tests(observed_real_exchange);
  loopback_server server(http_response("late"));
  server.hold_responses();
  text cookies("keep");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_url(t(server.url("/")), {.timeout_seconds = 1, .cookies_out = &cookies}),
            timeout_bytes());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  EXPECT_EQ(cookies, t("keep"));

  // The worker waits for the silent server as long as its driver did, then ends by itself
  // (the server is still holding) and writes its result into the channel it still holds.
  for (int i = 0; i < 3000 && !real_worker_finished; ++i) {
    // Polls for up to 3000 * 10 ms = 30 s and stops as soon as the worker reports its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(real_worker_finished.load());
  EXPECT_TRUE(real_worker_left_result.load());
  // The late result goes into the channel alone; a worker that wrote to the caller's outputs could
  // touch variables that no longer exist.
  EXPECT_EQ(cookies, t("keep"));
  server.release_responses();
}

TEST_F(FetchUrl, AWorkerStillAwaitedIsNotCutOffBeforeItsDriversLimit) {
  // The server says nothing for 2 s, then answers: within a limit of 10 s the answer comes
  // through, whatever the layer's own default wait would be.
  loopback_server server([](const std::string&) {
    // Two seconds are well inside the limit of ten, so a time-out or an empty body here would mean
    // that the wait was cut short elsewhere.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return http_response("slow but there");
  });
  EXPECT_EQ(fetch_url(t(server.url("/")), {.timeout_seconds = 10}), b("slow but there"));
}

TEST_F(FetchUrl, ALineBreakInTheAddressNeverReachesAHeaderLine) {
  loopback_server server(http_response("ok"));
  EXPECT_EQ(fetch_url(t(server.url("/a\r\nX-Injected: 1\r\n\r\nGET /b"))), b("ok"));
  ASSERT_TRUE(server.wait_for_requests(1));
  const std::string request = server.requests()[0];
  // Cuts the request at its first blank line, so the searches below look at the header block
  // alone.
  const std::string head = request.substr(0, request.find("\r\n\r\n"));
  EXPECT_EQ(head.find("\r\nX-Injected"), std::string::npos) << request;
  EXPECT_EQ(head.find("\r\nGET /b"), std::string::npos) << request;
  // In the Referer line the line breaks become %0D%0A but blanks stay as they are, whereas the
  // request line also turns blanks into %20.
  EXPECT_NE(
      head.find("\r\nReferer: " + server.url("/a%0D%0AX-Injected: 1%0D%0A%0D%0AGET /b") + "\r\n"),
      std::string::npos)
      << request;
  // The request line carries the address percent-encoded too.
  EXPECT_EQ(request.rfind("GET /a%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/b HTTP/1.1\r\n", 0), 0u)
      << request;
}

}  // namespace
}  // namespace talmeric
