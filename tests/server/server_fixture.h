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

#include "server/counts/sqlite_count_store.h"
#include "server/presence/presence_tracker.h"
#include "server/service.h"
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

// The counter ids stored in the database at path, in order, each once.
std::vector<std::string> stored_ids(const std::string& path);

// A raw loopback connection, for tests that drive the protocol byte by byte.
class raw_connection {
 public:
  explicit raw_connection(int port, const std::string& source_address = "127.0.0.1");
  ~raw_connection();
  raw_connection(const raw_connection&) = delete;
  raw_connection& operator=(const raw_connection&) = delete;

  bool connected() const { return connected_; }
  // False when the service has closed the connection.
  bool send(const std::string& bytes);
  // Reads until the service closes the connection or wait has passed (closed() tells
  // which); returns what came.
  std::string read_until_closed(std::chrono::milliseconds wait);
  // Reads until text has come (true), the connection closes or wait has passed.
  bool read_until(const std::string& text, std::chrono::milliseconds wait);
  bool closed() const { return closed_; }
  const std::string& received() const { return received_; }

 private:
  bool read_some(std::chrono::milliseconds wait);
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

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
  // The presence store the service is started with instead of presence_, if set.
  presence_store* presence_override_ = nullptr;
  // The count store the service is started with instead of store_, if set.
  count_store* store_override_ = nullptr;
  // With it, start() opens the admin listener too, on admin_port_.
  bool with_admin_ = false;
  int port_ = -1;
  int admin_port_ = -1;

 private:
  std::thread serving_;
  std::mutex day_mutex_;
  std::string day_ = "2024-03-09";
  std::atomic<long long> clock_ms_{1'000'000};
};

}  // namespace talmeric::service::testing
