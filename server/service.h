// The service's routes: the hit counter and the presence page, on the HTTP core.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "server/client_address.h"
#include "server/count_store.h"
#include "server/group_commit.h"
#include "server/http/server.h"
#include "server/presence_store.h"
#include "server/results_routes.h"
#include "server/worker_pool.h"

namespace talmeric::service {

// The counter id of the program itself, counted when no other is configured.
inline constexpr const char* DEFAULT_COUNTER_ID = "35001";

// Today's date in the service's local time zone, "YYYY-MM-DD".
std::string local_day();

struct service_hooks {
  // The calendar day a use is counted on.
  std::function<std::string()> today = local_day;
  // The counter ids counted; any other gets 404.
  std::set<std::string, std::less<>> counter_ids = {DEFAULT_COUNTER_ID};
  http::limits limits;
  // Reverse proxies whose forwarding headers name the client a cookie-less request is
  // counted by; anyone else is known by its own address.
  trusted_proxies proxies;
  // One line per refused request (rate-limited by the core).
  http::log_sink log;
  // The shared-results routes; none when null.
  results_routes* results = nullptr;
};

class http_service {
 public:
  http_service(count_store& counts, presence_store& presence, service_hooks hooks = {});
  // Writes the uses still waiting before it ends.
  ~http_service();
  http_service(const http_service&) = delete;
  http_service& operator=(const http_service&) = delete;

  // Binds to address and port (port 0: any free port). Returns the port, or -1.
  int bind(const std::string& address, int port);
  // Serves until stop() and every request in flight is answered, then writes every use
  // still waiting. False when serving failed.
  bool run();
  // Stops serving; requests in flight are finished. Any thread may call it.
  void stop();
  bool is_running() const;

 private:
  http::router routes();

  count_store& counts_;
  presence_store& presence_;
  service_hooks hooks_;
  // Threads for the results requests that wait on the database, and how many such
  // requests may wait for one (past it: 503).
  static constexpr std::size_t RESULTS_WORKERS = 2;
  static constexpr std::size_t RESULTS_WAITING = 256;

  group_commit commits_;
  http::server server_;
  // Declared after server_: stopped, with the work it holds answered, before the server
  // goes.
  worker_pool results_work_;
};

}  // namespace talmeric::service
