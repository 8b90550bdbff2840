#include "net/fetch_url.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "net/http_conventions.h"
#include "net/http_exchange.h"
#include "net/reencoding.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/waits.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace talmeric {

const text& FETCH_TIMEOUT_MESSAGE =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"_gbk;

namespace {

// A wait that fails at once (no worker to wait for) pauses this long before the next
// pass, so the loop does not spin while it waits for the limit.
constexpr std::chrono::milliseconds failed_wait_pause(10);

std::atomic<exchange_routine> replaced_routine{nullptr};

text normalised_url(const text& url) {
  const bool has_scheme = compare_texts(left_part(url, 7), text("http://")) == 0 ||
                          compare_texts(left_part(url, 8), text("https://")) == 0;
  return has_scheme ? url : join_texts(text("http://"), url);
}

fetch_record request_record(const text& url, const fetch_options& options) {
  fetch_record request;
  request.set_item_text(1, normalised_url(url));
  request.set_item_text(2, text(options.method == 1 ? "POST" : "GET"));
  request.set_item_text(3, options.proxy.value_or(text()));
  request.set_item_text(4, options.extra_headers.value_or(text()));
  request.item(5) = options.post_data.value_or(byte_string());
  request.set_item_text(6, options.send_cookies.value_or(text()));
  request.set_item_text(7, format_boolean(options.allow_redirect.value_or(true)));
  return request;
}

std::int32_t limit_ms(const fetch_options& options) {
  if (!options.timeout_seconds) return DEFAULT_FETCH_LIMIT_MS;
  return truncate_to_int32(static_cast<double>(*options.timeout_seconds) * 1000.0);
}

// Milliseconds since start by the wrapping 32-bit tick count; the difference is taken
// modulo 2^32 so that a wrap between the two readings does not make it negative.
double elapsed_ms(std::int32_t start) {
  return static_cast<double>(static_cast<std::uint32_t>(tick_count_ms()) -
                             static_cast<std::uint32_t>(start));
}

// Whole milliseconds from now to the deadline start + limit, at least 1 while it lies
// ahead (the tick count may lag the wait's own clock by a fraction of a millisecond), 0
// once it has passed.
DWORD remaining_ms(std::int32_t start, std::int32_t limit) {
  const double remaining = static_cast<double>(limit) - elapsed_ms(start);
  if (remaining <= 0) return 0;
  return static_cast<DWORD>(std::max(1.0, std::ceil(remaining)));
}

// Waits for the worker, dispatching the calling thread's messages; true when the limit
// passed first. There is one deadline, start + limit: a pass woken early (by messages, or
// by a wait that could not be made) waits only for what remains of it, so the call never
// outlasts its limit by more than one pass's wake-up.
bool wait_timed_out(const HANDLE& worker, std::int32_t limit) {
  const std::int32_t start = tick_count_ms();
  for (;;) {
    const DWORD wait = remaining_ms(start, limit);
    const DWORD outcome = MsgWaitForMultipleObjects(1, &worker, false, wait, QS_ALLEVENTS);
    const bool limit_passed = elapsed_ms(start) - static_cast<double>(limit) >= -0.0000001;
    process_pending_events();
    if (limit_passed) return true;
    if (outcome == WAIT_OBJECT_0) return false;
    if (outcome == WAIT_FAILED) {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
          failed_wait_pause, std::chrono::milliseconds(remaining_ms(start, limit))));
    }
  }
}

byte_string decoded_body(fetch_record& result, std::int32_t body_decoding) {
  switch (body_decoding) {
    case 1:
      return text_as_bytes(utf8_to_gbk(result.item_text(1)));
    case 2:
      return text_as_bytes(big5_to_simplified_gbk(result.item_text(1)));
    default:
      return std::move(result.item(1));
  }
}

}  // namespace

byte_string fetch_url(const text& url, const fetch_options& options) {
  if (trim_spaces(url).empty()) return byte_string();

  // The channel is shared with the worker, which keeps its own share: a worker that is
  // given up on runs to its end and writes into a channel nobody reads.
  auto channel = std::make_shared<fetch_channel>();
  if (!channel->write_record(request_record(url, options))) return byte_string();

  exchange_routine routine = replaced_routine.load(std::memory_order_acquire);
  if (routine == nullptr) routine = run_http_exchange;
  const std::int32_t limit = limit_ms(options);
  HANDLE worker = CreateThread([routine, channel, limit] { routine(channel, limit); });

  const bool timed_out = wait_timed_out(worker, limit);
  CloseHandle(worker);
  if (timed_out) return text_as_bytes(FETCH_TIMEOUT_MESSAGE);

  // A worker that could not read the request leaves it in place: that is no result. The
  // result's items are moved out of the channel, the body with them.
  const bool answered = channel->records_written() > 1;
  std::optional<fetch_record> result = channel->take_record();
  channel.reset();
  if (!answered || !result) return byte_string();

  if (options.raw_headers_out != nullptr) *options.raw_headers_out = result->item_text(6);
  if (options.cookies_out != nullptr) *options.cookies_out = result->item_text(2);
  return decoded_body(*result, options.body_decoding.value_or(0));
}

void replace_exchange_routine_for_tests(exchange_routine routine) {
  replaced_routine.store(routine, std::memory_order_release);
}

}  // namespace talmeric
