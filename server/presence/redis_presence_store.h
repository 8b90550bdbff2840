// The clients online, in one Redis sorted set shared by every service instance: member =
// the client's key, score = when it was last seen (the Redis server's clock, so that the
// instances' clocks need not agree). One scripted round trip per page load adds the
// client, drops the expired ones and counts the rest, so the count is exact. The
// addresses whose cookie-less client was counted are keys of their own that expire with
// the window, so that rule holds across instances too, in the same round trip.
//
// Redis being slow or down never holds a page long: connecting and each command have
// short time-outs, and after a failure the store answers at once, for a pause, with the
// last count it knew.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/presence/presence_store.h"

struct redisContext;

namespace talmeric::service {

struct redis_address {
  std::string host;
  int port = 6379;
  std::string password;  // empty: no AUTH
  int database = 0;
};

// Reads redis://[:PASSWORD@]HOST[:PORT][/DB]; HOST may be an [IPv6] literal. Empty, with the
// reason in error, when malformed.
std::optional<redis_address> parse_redis_url(const std::string& url, std::string& error);

// The URL with any password replaced by "***", for logs.
std::string redact_presence_url(const std::string& url);

class redis_presence_store final : public presence_store {
 public:
  struct settings {
    redis_address address;
    // The sorted set's key.
    std::string key = "talmeric:online";
    // Followed by a client address: the key noting that address's cookie-less client.
    std::string address_key_prefix = "talmeric:cookieless:";
    std::size_t connections = 4;
    std::chrono::milliseconds connect_timeout{300};
    std::chrono::milliseconds command_timeout{500};
    // After a failure, Redis is not asked again for this long.
    std::chrono::milliseconds retry_pause{1000};
  };

  explicit redis_presence_store(settings config);
  ~redis_presence_store() override;
  redis_presence_store(const redis_presence_store&) = delete;
  redis_presence_store& operator=(const redis_presence_store&) = delete;

  std::size_t seen(const std::string& client) override;
  std::size_t seen_without_cookie(const std::string& client, const std::string& address) override;
  std::size_t online() override;
  bool is_remote() const override { return true; }

  // True when the last exchange with Redis succeeded.
  bool reachable() const { return reachable_; }

 private:
  using clock = std::chrono::steady_clock;

  // Runs the script with the given client (none: count only) and, for a cookie-less
  // client, its address; the count, or empty.
  std::optional<std::size_t> run(const std::string* client, const std::string* address);
  // Notes the outcome of run(); the count to answer.
  std::size_t counted(std::optional<std::size_t> count);
  redisContext* acquire();
  void release(redisContext* context, bool healthy);
  redisContext* connect();

  settings config_;
  std::string window_ms_;
  std::mutex mutex_;
  std::vector<redisContext*> idle_;
  clock::time_point next_attempt_{};
  std::atomic<std::size_t> last_count_{0};
  std::atomic<bool> reachable_{false};
  // A connection broke or could not be made: the next one made is a reconnection.
  std::atomic<bool> broken_{false};
};

}  // namespace talmeric::service
