// talmeric-service: the hit counter and presence page that TALMERIC reads.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "server/client_address.h"
#include "server/counts/postgres_count_store.h"
#include "server/counts/sqlite_count_store.h"
#include "server/options.h"
#include "server/presence/client_cookie.h"
#include "server/presence/presence_tracker.h"
#include "server/presence/redis_presence_store.h"
#include "server/results/postgres_results_store.h"
#include "server/results/results_follower.h"
#include "server/results/results_routes.h"
#include "server/results/sqlite_results_store.h"
#include "server/service.h"
#include "server/systemd/notify.h"

#ifndef TALMERIC_SERVICE_PORT
#define TALMERIC_SERVICE_PORT 38135
#endif

namespace {

using namespace talmeric::service;

void log_line(const std::string& message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = {};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  }
  std::fprintf(stderr, "%s talmeric-service: %s\n", stamp, message.c_str());
}

bool make_parent_directory(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return true;
  std::error_code error;
  if (std::filesystem::is_directory(parent, error)) return true;
  std::filesystem::create_directories(parent, error);
  if (error) {
    log_line("cannot create " + parent.string() + ": " + error.message());
    return false;
  }
  std::filesystem::permissions(parent, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  return true;
}

// Where the counts are, for the start-up line; a database password never shows.
std::string store_description(const options& parsed) {
  std::string text = parsed.database_url.empty()
                         ? "database " + parsed.database
                         : "database " + redact_database_url(parsed.database_url);
  if (!parsed.presence_url.empty())
    text += ", presence " + redact_presence_url(parsed.presence_url);
  return text;
}

std::unique_ptr<count_store> open_count_store(options& parsed) {
  std::string error;
  if (!parsed.database_url.empty()) {
    postgres_count_store::settings settings;
    settings.url = parsed.database_url;
    std::unique_ptr<postgres_count_store> store =
        postgres_count_store::open(std::move(settings), error);
    if (!store) {
      log_line("--database-url: " + error);
      return nullptr;
    }
    if (const std::string down = store->last_error(); !down.empty()) {
      log_line("PostgreSQL not reachable yet (uses answer 503 until it is): " + down);
    }
    return store;
  }
  if (parsed.database.empty()) {
    parsed.database = default_database_path(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (parsed.database.empty()) {
      log_line("no state folder (HOME is unset); give one with --database PATH");
      return nullptr;
    }
  }
  if (!make_parent_directory(parsed.database)) return nullptr;
  std::unique_ptr<sqlite_count_store> store = sqlite_count_store::open(parsed.database, error);
  if (!store) log_line("cannot open the database " + parsed.database + ": " + error);
  return store;
}

// The counts' database: PostgreSQL when --database-url is given, else the SQLite file
// open_count_store settled on.
std::unique_ptr<results_store> open_results_store(const options& parsed) {
  std::string error;
  if (!parsed.database_url.empty()) {
    postgres_results_store::settings settings;
    settings.url = parsed.database_url;
    std::unique_ptr<postgres_results_store> store =
        postgres_results_store::open(std::move(settings), error);
    if (!store) log_line("--database-url: " + error);
    return store;
  }
  std::unique_ptr<sqlite_results_store> store = sqlite_results_store::open(parsed.database, error);
  if (!store) log_line("cannot open the results in " + parsed.database + ": " + error);
  return store;
}

std::unique_ptr<presence_store> open_presence_store(const options& parsed) {
  if (parsed.presence_url.empty()) {
    return std::make_unique<presence_tracker>([] { return std::chrono::steady_clock::now(); });
  }
  std::string error;
  const std::optional<redis_address> address = parse_redis_url(parsed.presence_url, error);
  if (!address) {
    log_line("--presence-url: " + error);
    return nullptr;
  }
  redis_presence_store::settings settings;
  settings.address = *address;
  auto store = std::make_unique<redis_presence_store>(std::move(settings));
  store->online();
  if (!store->reachable()) {
    log_line("Redis not reachable yet (the presence page shows the last count known)");
  }
  return store;
}

// Many open connections need as many file descriptors: the soft limit is raised to the
// hard one. A warning when even that is short of the connection cap.
void raise_open_file_limit(std::size_t connections) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < connections + 64) {
    log_line("the open-file limit (" + std::to_string(files.rlim_cur) +
             ") is below --max-connections; connections past it wait");
  }
}

// Whether every store answers: the database (PostgreSQL: a connection can be had), the
// shared results read in, and Redis. A store in this process's memory or a SQLite file
// answers from the start.
class readiness {
 public:
  readiness(count_store& counts, presence_store& presence, results_routes& results,
            bool results_read)
      : counts_(dynamic_cast<postgres_count_store*>(&counts)),
        presence_(dynamic_cast<redis_presence_store*>(&presence)),
        results_(results),
        results_read_(results_read) {}

  bool stores_answer() {
    if (counts_ != nullptr && !counts_->answers()) return false;
    if (!results_read_) results_read_ = results_.catch_up();
    if (!results_read_) return false;
    if (presence_ != nullptr) {
      presence_->online();
      if (!presence_->reachable()) return false;
    }
    return true;
  }

 private:
  postgres_count_store* counts_;
  redis_presence_store* presence_;
  results_routes& results_;
  bool results_read_;
};

}  // namespace

// The presence cookies' keys: the files given, else the systemd credentials cookie-key
// (and cookie-key.previous), else a random key of this process alone. The keys are never
// logged, only where they came from.
std::optional<cookie_keys> open_cookie_keys(const options& parsed) {
  std::string current = parsed.cookie_key_file;
  std::string previous = parsed.previous_cookie_key_file;
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  if (current.empty() && credentials != nullptr && credentials[0] == '/') {
    const std::filesystem::path folder(credentials);
    std::error_code ignored;
    if (std::filesystem::exists(folder / "cookie-key", ignored)) {
      current = (folder / "cookie-key").string();
      if (previous.empty() && std::filesystem::exists(folder / "cookie-key.previous", ignored)) {
        previous = (folder / "cookie-key.previous").string();
      }
    }
  }
  if (current.empty()) {
    log_line(
        "no cookie key given (--cookie-key-file): presence cookies are signed with a random "
        "key of this process, so other instances do not take them and a restart forgets them");
    return cookie_keys::random();
  }
  std::string error;
  std::optional<cookie_keys> keys = read_cookie_keys(current, previous, error);
  if (!keys) log_line(error);
  return keys;
}

int main(int argc, char** argv) {
  // Stop signals are taken by one thread with sigtimedwait; every other thread (the
  // store's and the server's, all started later) inherits this mask. A peer that closes
  // early must not end us.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<options> parsed = parse_options(args, TALMERIC_SERVICE_PORT, error);
  if (!parsed) {
    std::cerr << "talmeric-service: " << error << "\n" << usage(TALMERIC_SERVICE_PORT);
    return 2;
  }
  if (parsed->help) {
    std::cout << usage(TALMERIC_SERVICE_PORT);
    return 0;
  }

  std::unique_ptr<count_store> store = open_count_store(*parsed);
  if (!store) return 1;
  std::unique_ptr<presence_store> presence = open_presence_store(*parsed);
  if (!presence) return 1;
  std::optional<trusted_proxies> proxies = trusted_proxies::parse(parsed->trusted_proxies, error);
  if (!proxies) {
    log_line("--trusted-proxy: " + error);
    return 1;
  }

  // The shared results live in the same database as the counts.
  std::unique_ptr<results_store> results_storage = open_results_store(*parsed);
  if (!results_storage) return 1;
  results_settings settings;
  settings.submissions_per_hour = static_cast<std::size_t>(parsed->submissions_per_hour);
  settings.refused_submissions_per_hour =
      static_cast<std::size_t>(parsed->refused_submissions_per_hour);
  results_routes results(*results_storage, settings);
  const bool results_read = results.load(error);
  if (!results_read) {
    if (parsed->database_url.empty()) {
      log_line(error);
      return 1;
    }
    log_line(error + " (PostgreSQL not reachable yet; they are read once it is)");
  }
  // Other instances store results too: each reads theirs in, once a second.
  std::optional<results_follower> follower;
  if (!parsed->database_url.empty()) follower.emplace(results, std::chrono::seconds(1));

  raise_open_file_limit(parsed->limits.max_connections);

  service_hooks hooks;
  hooks.limits = parsed->limits;
  hooks.log = log_line;
  if (!parsed->counter_ids.empty()) {
    hooks.counter_ids.clear();
    hooks.counter_ids.insert(parsed->counter_ids.begin(), parsed->counter_ids.end());
  }
  hooks.proxies = std::move(*proxies);
  std::optional<cookie_keys> keys = open_cookie_keys(*parsed);
  if (!keys) return 1;
  hooks.cookies = std::move(*keys);
  hooks.new_cookies_per_address = static_cast<std::size_t>(parsed->new_cookies_per_address);
  hooks.results = &results;
  http_service service(*store, *presence, hooks);
  const int port = service.bind(parsed->address, parsed->port);
  if (port < 0) {
    log_line("cannot listen on " + parsed->address + " port " + std::to_string(parsed->port));
    return 1;
  }
  std::printf("talmeric-service: listening on http://%s:%d/ (%s)\n", parsed->address.c_str(), port,
              store_description(*parsed).c_str());
  const std::optional<int> admin_port = admin_port_for(*parsed);
  if (!admin_port) {
    log_line("--admin-port: the port plus the offset is past 65535");
    return 1;
  }
  if (*admin_port >= 0) {
    const int admin = service.bind_admin(parsed->admin_address, *admin_port);
    if (admin < 0) {
      log_line("cannot listen on " + parsed->admin_address + " port " +
               std::to_string(*admin_port) + " (--admin-port)");
      return 1;
    }
    std::printf("talmeric-service: figures on http://%s:%d/metrics\n",
                parsed->admin_address.c_str(), admin);
  }
  std::fflush(stdout);
  // The watchdog is told from the serving threads: should they all stall, it is not.
  if (const auto interval = watchdog_interval()) service.every(*interval, notify_alive);

  std::atomic<bool> served{false};
  std::atomic<bool> service_stopping{false};
  // systemd hears READY=1 once every store answers; until then the pages are served as
  // they are while a store is down.
  std::thread ready([&, check = readiness(*store, *presence, results, results_read)]() mutable {
    bool told_waiting = false;
    while (!served && !service_stopping) {
      if (check.stores_answer()) {
        service.set_ready(true);
        notify_ready("serving on port " + std::to_string(port));
        if (told_waiting) log_line("every store answers: ready");
        return;
      }
      if (!told_waiting) {
        notify_status("waiting for the stores to answer");
        told_waiting = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  std::thread stopper([&] {
    const timespec poll{0, 200 * 1000 * 1000};
    while (!served) {
      const int received = sigtimedwait(&stop_signals, nullptr, &poll);
      if (received != SIGTERM && received != SIGINT) continue;
      log_line(received == SIGTERM ? "stopping (SIGTERM)" : "stopping (SIGINT)");
      service_stopping = true;
      notify_stopping();
      // Taken also before the server runs: it then ends as soon as it starts.
      service.stop();
      return;
    }
  });
  const bool ok = service.run();
  served = true;
  stopper.join();
  ready.join();
  if (!ok) log_line("the listener failed");
  return ok ? 0 : 1;
}
