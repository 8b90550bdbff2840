// The servers of a several-instance deployment, started by the tests themselves on
// loopback in a temporary folder: PostgreSQL (initdb and postgres, run as the user nobody
// when the tests run as root, since PostgreSQL refuses root), Redis, talmeric-service
// instances and nginx in front of them. Each process is stopped by its own id when its
// object goes away. Plus a small HTTP/1.1 GET over a fresh loopback connection.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/spawned_servers.h"

namespace talmeric::testing {

// A child process with its output in a log file, stopped (signal, then SIGKILL) on
// destruction.
class child_process {
 public:
  child_process() = default;
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // Starts argv (searched on PATH), as nobody when as_nobody and running as root. It gets
  // the stop signal when this program ends.
  bool start(const std::vector<std::string>& argv, const std::string& log_file,
             bool as_nobody = false);
  // Sends signal and waits up to timeout for the end. True when it ended.
  bool stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool running();
  pid_t pid() const { return pid_; }
  // The signal sent on destruction and when this program ends; set it before start().
  void set_stop_signal(int signal) { stop_signal_ = signal; }

 private:
  pid_t pid_ = -1;
  int stop_signal_ = 15;
};

// Polls condition every 20 ms until it holds or timeout has passed.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct http_answer {
  int status = 0;  // 0: no answer
  std::string set_cookie;
  std::string body;
};

// GET target on 127.0.0.1:port with "Connection: close", the optional Cookie header and
// any extra header lines ("Name: value\r\n" each); an empty answer when none came within
// timeout.
http_answer http_get(std::uint16_t port, const std::string& target, const std::string& cookie = {},
                     const std::string& extra_headers = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The folder's path made traversable for nobody, and a subfolder it owns.
std::string server_folder(const temporary_folder& folder, const std::string& name);

class postgres_server {
 public:
  // Debian's binaries; the folder of initdb, postgres and psql.
  static std::string binaries();
  static bool available();

  // initdb (trust authentication for loopback only, user talmeric) and the first start.
  bool start();
  // Fast shutdown; the data stays for start_again(), on the same port.
  bool stop();
  bool start_again();
  std::uint16_t port() const { return port_; }
  // postgresql://talmeric@127.0.0.1:PORT/database
  std::string url(const std::string& database = "postgres") const;
  // Runs sql with psql; its output (unaligned, tuples only), or empty on failure.
  std::optional<std::string> query(const std::string& sql,
                                   const std::string& database = "postgres") const;

 private:
  bool launch();

  temporary_folder folder_;
  std::string data_;
  std::uint16_t port_ = 0;
  child_process process_;
};

class redis_server {
 public:
  static bool available();
  bool start();
  bool stop();
  bool start_again();
  std::uint16_t port() const { return port_; }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  // Runs redis-cli with args; its output, or empty on failure.
  std::optional<std::string> command(const std::vector<std::string>& args) const;

 private:
  bool launch();

  temporary_folder folder_;
  std::uint16_t port_ = 0;
  child_process process_;
};

// One talmeric-service instance on a free loopback port, with the given extra arguments.
class service_instance {
 public:
  bool start(const std::string& binary, const std::vector<std::string>& args);
  // Ends it with signal (SIGTERM: a clean stop; SIGKILL: a crash). True when it ended.
  bool stop(int signal);
  std::uint16_t port() const { return port_; }

 private:
  temporary_folder folder_;
  std::uint16_t port_ = 0;
  child_process process_;
};

// nginx in front of instances with the project's proxy settings (deploy/nginx).
class nginx_front {
 public:
  static bool available();
  bool start(const std::string& deploy_folder, const std::vector<std::uint16_t>& instances);
  std::uint16_t port() const { return port_; }
  std::string log() const;

 private:
  temporary_folder folder_;
  std::string dir_;
  std::uint16_t port_ = 0;
  child_process process_;
};

// The two numbers of a count page (today, total), in that order; empty when not one.
std::optional<std::pair<long long, long long>> count_page_numbers(const std::string& body);
// N of the presence JSON {"online":N}; empty when not one.
std::optional<long long> online_json_number(const std::string& body);

}  // namespace talmeric::testing
