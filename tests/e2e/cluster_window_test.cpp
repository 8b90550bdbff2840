// The real main window against several instances: the program -> nginx -> two
// talmeric-service instances -> PostgreSQL (use counts) and Redis (clients online), all
// started by this test on loopback.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/cluster_servers.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

using testing::wait_until;

// Start-up with the web engine on a loaded machine, up to the use counts.
constexpr int START_UP_BOUND_MS = 60000;
// The presence page is reloaded every 10 s and read every second.
constexpr int REFRESH_BOUND_MS = 10000 + 15000;

class ClusterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::postgres_server::available() || !testing::redis_server::available() ||
        !testing::nginx_front::available()) {
      GTEST_SKIP() << "PostgreSQL, Redis or nginx is not installed";
    }
    testing::window_application();
    ASSERT_TRUE(postgres_.start());
    ASSERT_TRUE(redis_.start());
    for (auto& instance : instances_) {
      ASSERT_TRUE(instance.start(TALMERIC_SERVICE_BINARY,
                                 {"--database-url", postgres_.url(), "--presence-url", redis_.url(),
                                  "--trusted-proxy", "127.0.0.1"}));
    }
    ASSERT_TRUE(front_.start(TALMERIC_DEPLOY_FOLDER, {instances_[0].port(), instances_[1].port()}));
    const std::string front = "127.0.0.1:" + std::to_string(front_.port());
    setenv("TALMERIC_HIT_COUNTER_HOST", front.c_str(), 1);
    setenv("TALMERIC_PRESENCE_PAGE_ADDRESS", ("http://" + front + "/online.htm").c_str(), 1);
    setenv("NUMBER_OF_PROCESSORS", "2", 1);
    answer_message_boxes_for_tests([](QMessageBox&) {});
  }
  void TearDown() override {
    answer_message_boxes_for_tests(nullptr);
    window_.reset();
    release_globals();
  }

  testing::postgres_server postgres_;
  testing::redis_server redis_;
  testing::service_instance instances_[2];
  testing::nginx_front front_;
  std::unique_ptr<main_window> window_;
};

TEST_F(ClusterWindow, UseCountsAndOnlineCountComeFromTheSharedStores) {
  // Another copy of the program started before, through the front.
  ASSERT_EQ(testing::http_get(front_.port(), "/count/count.asp?id=35001").status, 200);

  window_ = start_up();
  show_main_window(*window_);
  ASSERT_TRUE(wait_until([] { return !get_caption(control::标签33).empty(); }, START_UP_BOUND_MS));
  EXPECT_EQ(get_caption(control::标签32), "今日已使用[2次]"_gbk);
  EXPECT_EQ(get_caption(control::标签33), "一共已使用[2次]"_gbk);
  EXPECT_EQ(postgres_.query("SELECT uses FROM total_uses WHERE id = '35001'").value_or(""), "2\n");

  // Another window, on another machine, seen by one instance only: the program, served by
  // either, counts it. (From the window's own address its first, cookie-less request
  // would not count: that address's cookie-less client is counted already.)
  std::string other_cookie;
  auto other_window_seen = [&] {
    const auto answer = testing::http_get(instances_[1].port(), "/online/count", other_cookie,
                                          "X-Forwarded-For: 198.51.100.20\r\n");
    if (other_cookie.empty()) other_cookie = answer.set_cookie;
  };
  other_window_seen();
  auto last_visit = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until(
      [&] {
        if (std::chrono::steady_clock::now() - last_visit > std::chrono::seconds(3)) {
          other_window_seen();
          last_visit = std::chrono::steady_clock::now();
        }
        return get_caption(control::标签34) == text("2");
      },
      REFRESH_BOUND_MS))
      << "online: " << get_caption(control::标签34).bytes();
}

}  // namespace
}  // namespace talmeric
