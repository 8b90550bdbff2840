/*
 * Runs update_usage_statistics against a loopback HTTP server and checks the two captions it
 * writes, today's count and the total. The server is started with a prepared page, and the
 * environment variable for the counter's host is pointed at it before the routine runs. The view
 * counts caption refreshes, so the tests also see that each caption is refreshed once per run. A
 * page without counts, a time-out message and a refused connection all show 0.
 */
#include "display/usage_statistics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "form/control_model.h"
#include "net/fetch_url.h"
#include "tests/support/loopback_server.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

using testing::http_response;
using testing::loopback_server;

// Counts the caption refreshes the model asks of the window.
class counting_view final : public control_view {
 public:
  void refresh_caption(control c) override { ++refreshes[c]; }
  void refresh_visible(control) override {}
  void start_timer(control, std::int32_t) override {}
  void stop_timer(control) override {}
  void navigate(control, const text&) override {}
  void show_edit_content(control, const text&) override {}
  HWND window_handle(control) override { return 0; }

  std::map<control, int> refreshes;
};

class UsageStatistics : public ::testing::Test {
 protected:
  void SetUp() override { open_control_model(&view_); }
  void TearDown() override {
    close_control_model();
    unsetenv("TALMERIC_HIT_COUNTER_HOST");
  }

  void use_host(const std::string& host) { setenv("TALMERIC_HIT_COUNTER_HOST", host.c_str(), 1); }

  // Runs the routine against a server answering with page (code page 936 bytes).
  void run_against(const text& page) {
    loopback_server server(http_response(page.bytes()));
    use_host(server.host());
    update_usage_statistics();
    // A failed assertion leaves only this function, so the caller's checks still run. The request
    // is copied because the server ends with this scope.
    ASSERT_TRUE(server.wait_for_requests(1));
    request_ = server.requests()[0];
  }

  void expect_counts(const char* today, const char* total) {
    EXPECT_EQ(get_caption(control::标签32), "今日已使用["_gbk + text(today) + "次]"_gbk);
    EXPECT_EQ(get_caption(control::标签33), "一共已使用["_gbk + text(total) + "次]"_gbk);
    // Exactly one refresh is expected, so a test may run the routine only once before calling
    // this.
    EXPECT_EQ(view_.refreshes[control::标签32], 1);
    EXPECT_EQ(view_.refreshes[control::标签33], 1);
  }

  counting_view view_;
  std::string request_;
};

TEST_F(UsageStatistics, AsksTheHitCounterPage) {
  run_against(text("x"));
  // rfind with position 0 can match only at the start, so this checks the request line and leaves
  // the headers open.
  EXPECT_EQ(request_.rfind("GET /count/count.asp?id=35001&sx=1&ys=9 HTTP/1.1\r\n", 0), 0u)
      << request_;
}

struct page_case {
  const char* name;
  const char* page_utf8;
  const char* today;
  const char* total;
};

class UsageStatisticsPages : public UsageStatistics,
                             public ::testing::WithParamInterface<page_case> {};

TEST_P(UsageStatisticsPages, ReadsBothCounts) {
  const page_case& c = GetParam();
  // The cases are written in UTF-8 and converted here, since the routine expects the page in code
  // page 936.
  run_against(detail::gbk_from_utf8_literal(c.page_utf8));
  expect_counts(c.today, c.total);
}

// A count runs from its label to the next ampersand; without one it is 0. Order does not matter,
// leading blanks are skipped, reading stops at the first character that is no digit, and
// full-width digits and minus signs count as plain ones. Values wrap to 32 bits: 4294967297 is
// 2^32 + 1 and gives 1, while 2147483648 is 2^31 and gives -2147483648.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageStatisticsPages,
    ::testing::Values(
        page_case{"both", "<p>今天访问：12&nbsp;累计访问：3456&nbsp;</p>", "12", "3456"},
        page_case{"reversed", "累计访问：3456&x 今天访问：12&y", "12", "3456"},
        page_case{"only_total", "累计访问：7&", "0", "7"},
        page_case{"none", "<html>nothing here</html>", "0", "0"},
        page_case{"no_ampersand", "今天访问：12 累计访问：34", "0", "0"},
        page_case{"full_width_digits", "今天访问：１２&累计访问：－３&", "12", "-3"},
        page_case{"leading_spaces", "今天访问：  42 more&累计访问：\t9x&", "42", "9"},
        page_case{"wrapping", "今天访问：4294967297&累计访问：2147483648&", "1", "-2147483648"},
        page_case{"empty", "", "0", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsageStatistics, TimeOutMessageGivesNoCounts) {
  // The message is served as an ordinary page body, so the case needs no real wait.
  run_against(FETCH_TIMEOUT_MESSAGE);
  expect_counts("0", "0");
}

TEST_F(UsageStatistics, UnreachableHostGivesNoCounts) {
  // The port refuses connections, so the fetch fails without a server, and both captions must
  // still be written.
  use_host("127.0.0.1:" + std::to_string(testing::refused_loopback_port()));
  update_usage_statistics();
  expect_counts("0", "0");
}

}  // namespace
}  // namespace talmeric
