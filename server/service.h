// The HTTP side of the service: the hit counter and the presence page.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/count_store.h"
#include "server/presence_tracker.h"
#include "server/results_routes.h"

namespace httplib {
class Server;
}

namespace talmeric::service {

// Today's date in the service's local time zone, "YYYY-MM-DD".
std::string local_day();

struct service_hooks {
  // The calendar day a use is counted on.
  std::function<std::string()> today = local_day;
  // The clock presence expires by.
  steady_clock_source now = [] { return std::chrono::steady_clock::now(); };
  // Requests are served by this many threads.
  std::size_t worker_threads = 16;
  // Called once per rejected or failed request with its status and a short reason.
  std::function<void(int status, const std::string& what)> log_error;
  // The shared-results routes; none when null.
  results_routes* results = nullptr;
};

class http_service {
 public:
  // Request limits: anything larger is refused with a 4xx before a handler runs.
  static constexpr std::size_t MAX_BODY_BYTES = 8192;
  static constexpr std::size_t MAX_HEADER_COUNT = 64;
  static constexpr std::size_t MAX_HEADER_BYTES = 16384;
  static constexpr int READ_TIMEOUT_SECONDS = 5;
  static constexpr int WRITE_TIMEOUT_SECONDS = 5;
  static constexpr int KEEP_ALIVE_SECONDS = 5;
  static constexpr int KEEP_ALIVE_REQUESTS = 100;

  http_service(count_store& store, service_hooks hooks = {});
  ~http_service();
  http_service(const http_service&) = delete;
  http_service& operator=(const http_service&) = delete;

  // Binds to address and port (port 0: any free port). Returns the port, or -1.
  int bind(const std::string& address, int port);
  // Serves on the bound socket until stop(); false when serving failed.
  bool run();
  // Stops serving; requests in progress are finished. Any thread may call it.
  void stop();
  bool is_running() const;

 private:
  void add_routes();

  count_store& store_;
  service_hooks hooks_;
  presence_tracker presence_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace talmeric::service
