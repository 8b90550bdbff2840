/*
 * Fetches the hit-counter page once and cuts both use counts out of that single answer, then
 * writes them into two labels. The fetch blocks, but the labels can be set from any thread through
 * the control model.
 */
#include "display/usage_statistics.h"

#include <cstdint>

#include "form/control_model.h"
#include "form/settings.h"
#include "net/fetch_url.h"
#include "net/substring.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace talmeric {

namespace {

text request_address() {
  return join_texts(text("http://"), hit_counter_host(), text("/count/count.asp"), text("?"),
                    text("id=35001&sx=1&ys=9"));
}

// The number runs from the marker to the next "&": "今天访问：12&nbsp;" gives 12.
std::int32_t count_after(const text& page, const text& marker) {
  return parse_integer(text_between(page, marker, text("&")));
}

}  // namespace

void update_usage_statistics() {
  const text page = bytes_to_text(fetch_url(request_address()));
  const std::int32_t today = count_after(page, "今天访问："_gbk);
  const std::int32_t total = count_after(page, "累计访问："_gbk);
  set_caption(control::标签32, join_texts("今日已使用["_gbk, format_integer(today), "次]"_gbk));
  set_caption(control::标签33, join_texts("一共已使用["_gbk, format_integer(total), "次]"_gbk));
}

}  // namespace talmeric
