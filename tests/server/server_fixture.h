// A temporary folder, a running in-process service on a free loopback port with a
// settable day and clock, and small raw-socket helpers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/presence_tracker.h"
#include "server/service.h"
#include "server/sqlite_count_store.h"
#include "tests/server/http_client.h"

namespace talmeric::service::testing {

// A folder under the system temp folder, removed with everything in it at the end.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sends request bytes as they are over a fresh loopback connection, then reads until one
// whole answer has come, the service closes the connection, or wait has passed. Returns what
// came back.
std::string raw_exchange(int port, const std::string& request,
                         std::chrono::milliseconds wait = std::chrono::seconds(5));

// The status code of a raw HTTP answer, 0 when there is none.
int status_of(const std::string& answer);

class service_fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void set_day(const std::string& day);
  void advance_clock(std::chrono::milliseconds by) { clock_ms_ += by.count(); }

  // Settings the service is started with; a test may change them before start().
  service_hooks hooks_;
  // Starts the service (SetUp does, unless a test sets start_in_set_up_ = false).
  void start();

  // A GET over a fresh connection that must be answered; the test fails otherwise.
  http_answer get(const std::string& path, const header_list& headers = {},
                  const std::string& source_address = "127.0.0.1") const;

  temp_folder folder_;
  std::unique_ptr<sqlite_count_store> store_;
  std::unique_ptr<presence_tracker> presence_;
  std::unique_ptr<http_service> service_;
  std::vector<std::string> log_;  // lines the service logged, under log_mutex_
  std::mutex log_mutex_;
  bool start_in_set_up_ = true;
  int port_ = -1;

 private:
  std::thread serving_;
  std::mutex day_mutex_;
  std::string day_ = "2024-03-09";
  std::atomic<long long> clock_ms_{1'000'000};
};

}  // namespace talmeric::service::testing
