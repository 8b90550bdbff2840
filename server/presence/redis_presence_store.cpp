#include "server/presence/redis_presence_store.h"

#include <hiredis.h>
#include <sys/time.h>

#include <charconv>

#include "server/metrics/store_figures.h"

namespace talmeric::service {

namespace {

// KEYS[1]: the set; KEYS[2] (a cookie-less client only): its address's key; ARGV[1]: the
// window in ms; ARGV[2]: the client (absent: count only). A cookie-less client is added
// only when its address's key is new, which the key then stays for the window: a client
// that drops cookies counts once per address, whichever instance it asks. Scripts are
// replicated by their effects, so reading the server's clock is allowed.
constexpr const char* SCRIPT =
    "local t = redis.call('TIME')\n"
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"
    "local window = tonumber(ARGV[1])\n"
    "if ARGV[2] and (not KEYS[2] or redis.call('SET', KEYS[2], '1', 'NX', 'PX', window)) then\n"
    "  redis.call('ZADD', KEYS[1], now, ARGV[2])\n"
    "  redis.call('PEXPIRE', KEYS[1], window)\n"
    "end\n"
    "redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - window)\n"
    "return redis.call('ZCARD', KEYS[1])\n";

timeval as_timeval(std::chrono::milliseconds duration) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(duration.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
  return value;
}

struct reply_deleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using reply_ptr = std::unique_ptr<redisReply, reply_deleter>;

reply_ptr command(redisContext* context, int argc, const char** argv, const std::size_t* lengths) {
  return reply_ptr(static_cast<redisReply*>(redisCommandArgv(context, argc, argv, lengths)));
}

bool parse_int(std::string_view text, int low, int high, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size() &&
         value >= low && value <= high;
}

}  // namespace

std::optional<redis_address> parse_redis_url(const std::string& url, std::string& error) {
  constexpr std::string_view SCHEME = "redis://";
  if (!url.starts_with(SCHEME)) {
    error = "the presence URL must start with redis://";
    return std::nullopt;
  }
  std::string_view rest = std::string_view(url).substr(SCHEME.size());
  redis_address address;
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view user_info = rest.substr(0, at);
    if (const std::size_t colon = user_info.find(':'); colon != std::string_view::npos) {
      user_info = user_info.substr(colon + 1);
    }
    address.password = std::string(user_info);
    rest = rest.substr(at + 1);
  }
  std::string_view host_port = rest;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    host_port = rest.substr(0, slash);
    const std::string_view db = rest.substr(slash + 1);
    if (!db.empty() && !parse_int(db, 0, 1 << 20, address.database)) {
      error = "the presence URL's database must be a number";
      return std::nullopt;
    }
  }
  std::string_view port;
  if (host_port.starts_with('[')) {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) {
      error = "the presence URL has an unclosed [";
      return std::nullopt;
    }
    address.host = std::string(host_port.substr(1, close - 1));
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) {
        error = "the presence URL has text after its host";
        return std::nullopt;
      }
      port = after.substr(1);
    }
  } else if (const std::size_t colon = host_port.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(host_port.substr(0, colon));
    port = host_port.substr(colon + 1);
  } else {
    address.host = std::string(host_port);
  }
  if (address.host.empty()) {
    error = "the presence URL needs a host";
    return std::nullopt;
  }
  if (!port.empty() && !parse_int(port, 1, 65535, address.port)) {
    error = "the presence URL's port must be a number from 1 to 65535";
    return std::nullopt;
  }
  return address;
}

std::string redact_presence_url(const std::string& url) {
  constexpr std::size_t SCHEME = std::char_traits<char>::length("redis://");
  const std::size_t at = url.rfind('@');
  if (!url.starts_with("redis://") || at == std::string::npos || at < SCHEME) return url;
  return url.substr(0, SCHEME) + "***" + url.substr(at);
}

redis_presence_store::redis_presence_store(settings config)
    : config_(std::move(config)),
      window_ms_(std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(ONLINE_WINDOW).count())) {
  if (config_.connections == 0) config_.connections = 1;
}

redis_presence_store::~redis_presence_store() {
  for (redisContext* context : idle_) redisFree(context);
}

redisContext* redis_presence_store::connect() {
  redisContext* context = redisConnectWithTimeout(
      config_.address.host.c_str(), config_.address.port, as_timeval(config_.connect_timeout));
  bool ok = context != nullptr && context->err == 0 &&
            redisSetTimeout(context, as_timeval(config_.command_timeout)) == REDIS_OK;
  if (ok && !config_.address.password.empty()) {
    const char* argv[] = {"AUTH", config_.address.password.c_str()};
    const std::size_t lengths[] = {4, config_.address.password.size()};
    const reply_ptr reply = command(context, 2, argv, lengths);
    ok = reply && reply->type == REDIS_REPLY_STATUS;
  }
  if (ok && config_.address.database != 0) {
    const std::string db = std::to_string(config_.address.database);
    const char* argv[] = {"SELECT", db.c_str()};
    const std::size_t lengths[] = {6, db.size()};
    const reply_ptr reply = command(context, 2, argv, lengths);
    ok = reply && reply->type == REDIS_REPLY_STATUS;
  }
  if (ok) {
    if (broken_.exchange(false)) metrics::stores().reconnected(metrics::store::presence);
    return context;
  }
  broken_ = true;
  if (context) redisFree(context);
  return nullptr;
}

redisContext* redis_presence_store::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      redisContext* context = idle_.back();
      idle_.pop_back();
      return context;
    }
    if (clock::now() < next_attempt_) return nullptr;
  }
  redisContext* context = connect();
  if (context == nullptr) {
    std::lock_guard lock(mutex_);
    next_attempt_ = clock::now() + config_.retry_pause;
  }
  return context;
}

void redis_presence_store::release(redisContext* context, bool healthy) {
  std::lock_guard lock(mutex_);
  if (healthy && idle_.size() < config_.connections) {
    idle_.push_back(context);
    return;
  }
  redisFree(context);
  if (!healthy) {
    broken_ = true;
    // Every connection kept may be as dead as this one: start afresh after the pause.
    for (redisContext* other : idle_) redisFree(other);
    idle_.clear();
    next_attempt_ = clock::now() + config_.retry_pause;
  }
}

std::optional<std::size_t> redis_presence_store::run(const std::string* client,
                                                     const std::string* address) {
  redisContext* context = acquire();
  if (context == nullptr) return std::nullopt;
  // Every value goes as an argument of its own, never into the script's text: a client
  // or an address cannot change what runs.
  const std::string address_key = address ? config_.address_key_prefix + *address : std::string();
  std::vector<const char*> argv = {"EVAL", SCRIPT, address ? "2" : "1", config_.key.c_str()};
  std::vector<std::size_t> lengths = {4, std::char_traits<char>::length(SCRIPT), 1,
                                      config_.key.size()};
  if (address) {
    argv.push_back(address_key.c_str());
    lengths.push_back(address_key.size());
  }
  argv.push_back(window_ms_.c_str());
  lengths.push_back(window_ms_.size());
  if (client) {
    argv.push_back(client->c_str());
    lengths.push_back(client->size());
  }
  const reply_ptr reply =
      command(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
  const bool ok = reply && reply->type == REDIS_REPLY_INTEGER && reply->integer >= 0;
  // An error reply leaves the connection usable; no reply at all does not.
  release(context, reply != nullptr && context->err == 0);
  if (!ok) return std::nullopt;
  return static_cast<std::size_t>(reply->integer);
}

std::size_t redis_presence_store::counted(std::optional<std::size_t> count) {
  reachable_ = count.has_value();
  if (!count) {
    metrics::stores().failed(metrics::store::presence);
    return last_count_;
  }
  metrics::stores().answered(metrics::store::presence);
  last_count_ = *count;
  return *count;
}

std::size_t redis_presence_store::seen(const std::string& client) {
  return counted(run(&client, nullptr));
}

std::size_t redis_presence_store::seen_without_cookie(const std::string& client,
                                                      const std::string& address) {
  // While Redis cannot be asked nothing is counted, and the address is not noted either:
  // the answer is the last count, as for any client.
  return counted(run(&client, &address));
}

std::size_t redis_presence_store::online() {
  return counted(run(nullptr, nullptr));
}

}  // namespace talmeric::service
