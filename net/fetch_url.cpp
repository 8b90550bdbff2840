#include "net/fetch_url.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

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

constexpr std::int32_t default_limit_ms = 60000;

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
  if (!options.timeout_seconds) return default_limit_ms;
  return truncate_to_int32(static_cast<double>(*options.timeout_seconds) * 1000.0);
}

// Milliseconds since start by the wrapping 32-bit tick count; the difference is taken
// modulo 2^32 so that a wrap between the two readings does not make it negative.
double elapsed_ms(std::int32_t start) {
  return static_cast<double>(static_cast<std::uint32_t>(tick_count_ms()) -
                             static_cast<std::uint32_t>(start));
}

// Waits for the worker, dispatching the calling thread's messages; true when the limit
// passed first.
bool wait_timed_out(const HANDLE& worker, std::int32_t limit) {
  const std::int32_t start = tick_count_ms();
  for (;;) {
    // Every pass waits the full limit again, not what remains of it.
    DWORD outcome =
        MsgWaitForMultipleObjects(1, &worker, false, static_cast<DWORD>(limit), QS_ALLEVENTS);
    if (elapsed_ms(start) - static_cast<double>(limit) >= -0.0000001) outcome = WAIT_TIMEOUT;
    process_pending_events();
    if (outcome == WAIT_OBJECT_0) return false;
    if (outcome == WAIT_TIMEOUT) return true;
    if (outcome == WAIT_FAILED) std::this_thread::sleep_for(failed_wait_pause);
  }
}

byte_string decoded_body(const fetch_record& result, std::int32_t body_decoding) {
  switch (body_decoding) {
    case 1:
      return text_as_bytes(utf8_to_gbk(result.item_text(1)));
    case 2:
      return text_as_bytes(big5_to_simplified_gbk(result.item_text(1)));
    default:
      return result.item(1);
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
  HANDLE worker = CreateThread([routine, channel] { routine(channel); });

  const bool timed_out = wait_timed_out(worker, limit_ms(options));
  CloseHandle(worker);
  if (timed_out) return text_as_bytes(FETCH_TIMEOUT_MESSAGE);

  // A worker that could not read the request leaves it in place: that is no result.
  const bool answered = channel->records_written() > 1;
  const std::optional<fetch_record> result = channel->read_record();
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
