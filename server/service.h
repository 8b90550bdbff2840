// The service's routes: the hit counter and the presence page, on the HTTP core.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "server/client_address.h"
#include "server/counts/count_store.h"
#include "server/counts/group_commit.h"
#include "server/http/server.h"
#include "server/presence/client_cookie.h"
#include "server/presence/deadline_queue.h"
#include "server/presence/presence_store.h"
#include "server/rate_limiter.h"
#include "server/results/results_routes.h"
#include "server/storage/worker_pool.h"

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
  // The keys presence cookies are signed with: the same on every instance.
  cookie_keys cookies = cookie_keys::random();
  // New presence cookies handed to one client address per presence window at most; past
  // it the address's requests count as one client that keeps no cookie.
  std::size_t new_cookies_per_address = 32;
  // A presence request that a remote store (Redis) has not answered within this long is
  // answered with the last count known.
  std::chrono::milliseconds presence_deadline{500};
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
  // Binds the admin listener, which answers GET /metrics and nothing else, to address and
  // port (0: any free port), before run(). Returns the port, or -1.
  int bind_admin(const std::string& address, int port);
  // Whether every store has answered since the start (shown in the figures).
  void set_ready(bool ready) { ready_ = ready; }
  // Runs beat on the serving threads every interval until stop() (http::server::every).
  void every(std::chrono::steady_clock::duration interval, std::function<void()> beat) {
    server_.every(interval, std::move(beat));
  }
  // The figures in Prometheus's text format, as GET /metrics answers them.
  std::string metrics_text() const;
  // Serves until stop() and every request in flight is answered, then writes every use
  // still waiting. False when serving failed.
  bool run();
  // Stops serving; requests in flight are finished. Any thread may call it.
  void stop();
  bool is_running() const;

 private:
  http::router routes();

  // What a presence request asks of the store: worked out on the HTTP thread (no waiting),
  // done on a presence thread when the store is remote.
  struct presence_visit {
    enum class kind { seen, without_cookie, nothing } what = kind::nothing;
    std::string client;
    std::string address;
    std::string set_cookie;  // the Set-Cookie value to answer with, if any
  };
  presence_visit visit_of(const http::request& req);
  // Tells the store of the visit; the number of clients online.
  std::size_t record(const presence_visit& visit);
  // The front's id of a request (X-Request-Id from a trusted proxy), empty when none.
  std::string front_request_id(const http::request& req) const;
  // Trusted proxies name the client of each request they forward.
  http::client_rules client_rules() const;

  count_store& counts_;
  presence_store& presence_;
  service_hooks hooks_;
  // Threads for the results requests that wait on the database, and how many such
  // requests may wait for one (past it: 503).
  static constexpr std::size_t RESULTS_WORKERS = 2;
  static constexpr std::size_t RESULTS_WAITING = 256;
  // Threads for presence requests when the store is remote, and how many may wait for
  // one (past it they are answered with the last count known).
  static constexpr std::size_t PRESENCE_WORKERS = 8;
  static constexpr std::size_t PRESENCE_WAITING = 4096;
  std::atomic<std::size_t> last_online_{0};
  std::atomic<bool> ready_{false};

  rate_limiter new_cookies_;
  group_commit commits_;
  http::server server_;
  // Reads the service's figures: declared after what it reads, so it goes first.
  std::unique_ptr<http::server> admin_;
  // Declared after server_: stopped, with the work it holds answered, before the server
  // goes.
  worker_pool results_work_;
  worker_pool presence_work_;
  deadline_queue deadlines_;
};

}  // namespace talmeric::service
