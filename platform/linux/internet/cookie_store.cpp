/*
 * Parses cookies, keeps them in one mutex-guarded jar and builds Cookie headers from it. A
 * Set-Cookie text goes through parse and a ready-made record through its own checks; both end in
 * the jar's put, which answers with the change it made. That change is handed to the listener
 * after the jar's lock is released, so a listener may call back into the store. Host names are
 * lowered before they reach the jar, which compares them byte for byte.
 */
#include "platform/linux/internet/cookie_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/internet/ascii.h"
#include "platform/linux/internet/transfer_engine.h"

namespace talmeric::internet {

namespace {

constexpr std::size_t max_cookie_bytes = 4096;
constexpr std::size_t max_cookies_per_host = 50;
constexpr std::size_t max_cookies = 3000;

struct cookie : cookie_record {
  // Taken from the jar's sequence, not from a clock, so that cookies stored within the same second
  // still have an order.
  std::uint64_t created = 0;
};

struct parsed_cookie {
  cookie entry;
  bool expired = false;
};

// What one put did to the store, for the listener.
struct change {
  enum class kind { none, stored, removed } what = kind::none;
  cookie_record cookie;
};

class cookie_jar {
 public:
  // Stores, replaces or removes one cookie and reports which. Cookies that go because they ran out
  // or a limit was exceeded are not part of the reported change.
  change put(parsed_cookie parsed) {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_expired();
    cookie& entry = parsed.entry;
    auto same = find(entry);
    // An expired cookie is a request to delete; with nothing stored under its host, path and name
    // there is no change to report.
    if (parsed.expired) {
      if (same == cookies_.end()) return {};
      change removed{change::kind::removed, *same};
      cookies_.erase(same);
      return removed;
    }
    if (same != cookies_.end()) {
      // Compared as plain records, because the new entry has no creation number yet and would
      // otherwise differ each time. An identical cookie counts as no change, and the listener
      // stays quiet.
      if (static_cast<const cookie_record&>(*same) == entry) return {};
      // A replaced cookie keeps its number and its place, so the vector remains sorted by creation
      // and its front is the oldest.
      entry.created = same->created;
      *same = std::move(entry);
      return {change::kind::stored, *same};
    }
    entry.created = ++sequence_;
    cookies_.push_back(std::move(entry));
    change stored{change::kind::stored, cookies_.back()};
    evict_oldest_of(cookies_.back().host, max_cookies_per_host);
    // One call adds at most one cookie, so removing one is enough to get back to the limit.
    if (cookies_.size() > max_cookies) cookies_.erase(cookies_.begin());
    return stored;
  }

  // Removes the cookie only while it still has the wanted value, so a newer value stored in the
  // meantime survives.
  change remove_if_value(const cookie_record& wanted) {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_expired();
    auto same = find(wanted);
    if (same == cookies_.end() || same->value != wanted.value) return {};
    change removed{change::kind::removed, *same};
    cookies_.erase(same);
    return removed;
  }

  std::vector<cookie_record> all() {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_expired();
    return std::vector<cookie_record>(cookies_.begin(), cookies_.end());
  }

  std::string header_for(std::string_view host, std::string_view path, bool secure) {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_expired();
    std::vector<const cookie*> matching;
    for (const cookie& c : cookies_) {
      // Hosts must be equal, with no matching of subdomains. The pointers collected here stay
      // valid because the lock is held until the header is built.
      if (c.host != host || (c.secure && !secure) || !path_matches(path, c.path)) continue;
      matching.push_back(&c);
    }
    // Longer paths first, then the older cookie first.
    std::stable_sort(matching.begin(), matching.end(), [](const cookie* a, const cookie* b) {
      if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
      return a->created < b->created;
    });
    std::string header;
    for (const cookie* c : matching) {
      if (!header.empty()) header += "; ";
      // A cookie without a name is sent as its bare value, with no "=" in front.
      if (!c->name.empty()) header += c->name + "=";
      header += c->value;
    }
    return header;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_.clear();
  }

 private:
  std::vector<cookie>::iterator find(const cookie_record& wanted) {
    return std::find_if(cookies_.begin(), cookies_.end(), [&](const cookie& c) {
      return c.host == wanted.host && c.path == wanted.path && c.name == wanted.name;
    });
  }

  static bool path_matches(std::string_view request_path, std::string_view cookie_path) {
    // A prefix counts only if it ends at a path boundary: "/a" matches "/a" and "/a/b" but not
    // "/ab". The cookie path must not be empty, or back() would be undefined; both ways into the
    // store see to that.
    if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
    return request_path.size() == cookie_path.size() || cookie_path.back() == '/' ||
           request_path[cookie_path.size()] == '/';
  }

  void drop_expired() {
    const std::time_t now = std::time(nullptr);
    // A cookie without an expiry is kept for the life of the process. One whose expiry equals the
    // current second is already gone.
    std::erase_if(cookies_, [now](const cookie& c) { return c.expires && *c.expires <= now; });
  }

  void evict_oldest_of(const std::string& host, std::size_t limit) {
    std::size_t count = std::count_if(cookies_.begin(), cookies_.end(),
                                      [&](const cookie& c) { return c.host == host; });
    for (auto it = cookies_.begin(); count > limit && it != cookies_.end();) {
      if (it->host == host) {
        it = cookies_.erase(it);
        --count;
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::vector<cookie> cookies_;  // in order of creation
  std::uint64_t sequence_ = 0;
};

cookie_jar& jar() {
  // Never destroyed: detached workers may still use it while the process exits.
  static cookie_jar* const instance = new cookie_jar;
  return *instance;
}

struct listener_slot {
  std::mutex mutex;
  std::shared_ptr<const cookie_listener> listener;
};

listener_slot& listener() {
  // Never destroyed, like the jar.
  static listener_slot* const instance = new listener_slot;
  return *instance;
}

void tell_listener(const change& made) {
  if (made.what == change::kind::none) return;
  std::shared_ptr<const cookie_listener> current;
  {
    // The lock covers only the copy of the pointer. The listener can therefore replace itself
    // without a deadlock, and the copy keeps the function alive while it runs, even if another
    // thread sets a new one.
    std::lock_guard<std::mutex> lock(listener().mutex);
    current = listener().listener;
  }
  if (current && *current) (*current)(made.cookie, made.what == change::kind::removed);
}

bool has_control_character(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    // Without the cast, bytes from 0x80 up could be negative as char and be taken for control
    // characters.
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The default cookie path: the request path up to, not including, its last "/".
std::string default_path(std::string_view request_path) {
  // Query and fragment go first, since they may contain a "/": "/dir/page?u=/x" gives "/dir", and
  // "/page" gives "/".
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  if (request_path.empty() || request_path.front() != '/') return "/";
  const std::size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

// Returns nothing for a value that is not a whole number, so the attribute is ignored. Zero or a
// negative number sets expired. Larger ones are capped at a hundred years, 3153600000 seconds,
// which keeps the addition to the current time from overflowing.
std::optional<std::time_t> max_age_expiry(std::string_view value, bool& expired) {
  bool negative = !value.empty() && value.front() == '-';
  if (negative) value.remove_prefix(1);
  if (value.empty() || !std::all_of(value.begin(), value.end(), ascii::is_digit)) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  const auto parsed = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (parsed.ec != std::errc()) seconds = INT64_MAX;  // too large: far in the future
  if (negative || seconds == 0) {
    expired = true;
    return std::time_t{0};
  }
  constexpr std::int64_t hundred_years = 100LL * 365 * 24 * 3600;
  return std::time(nullptr) + static_cast<std::time_t>(std::min(seconds, hundred_years));
}

bool acceptable_pair(const cookie_record& entry) {
  if (entry.name.empty() && entry.value.empty()) return false;
  // Name and value share the limit: a name of 96 bytes leaves 4000 for the value.
  if (entry.name.size() + entry.value.size() > max_cookie_bytes) return false;
  if (entry.name.find_first_of("=;") != std::string::npos) return false;
  return !has_control_character(entry.name) && !has_control_character(entry.value);
}

std::optional<parsed_cookie> parse(std::string_view host, std::string_view request_path,
                                   std::optional<std::string_view> name, std::string_view data) {
  parsed_cookie parsed;
  cookie& entry = parsed.entry;
  const std::size_t semicolon = data.find(';');
  const std::string_view pair = data.substr(0, semicolon);
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : data.substr(semicolon + 1);
  // With a separate name the whole pair is the value, so "x=1" stays intact; otherwise the first
  // "=" splits it, and "a=b=c" gives the value "b=c".
  if (name) {
    entry.name = ascii::trim_blanks(*name);
    entry.value = ascii::trim_blanks(pair);
  } else if (const std::size_t equals = pair.find('='); equals != std::string_view::npos) {
    entry.name = ascii::trim_blanks(pair.substr(0, equals));
    entry.value = ascii::trim_blanks(pair.substr(equals + 1));
  } else {
    entry.value = ascii::trim_blanks(pair);
  }
  if (!acceptable_pair(entry)) return std::nullopt;
  entry.host = ascii::lower(host);
  entry.path = default_path(request_path);

  bool have_max_age = false;
  while (!attributes.empty()) {
    const std::size_t end = attributes.find(';');
    const std::string_view attribute = attributes.substr(0, end);
    attributes = end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
    const std::size_t equals = attribute.find('=');
    const std::string key = ascii::lower(ascii::trim_blanks(attribute.substr(0, equals)));
    const std::string_view value = equals == std::string_view::npos
                                       ? std::string_view()
                                       : ascii::trim_blanks(attribute.substr(equals + 1));
    if (key == "path") {
      // A path that is empty, relative or has control characters is ignored, and the default path
      // set above stays.
      if (!value.empty() && value.front() == '/' && !has_control_character(value)) {
        entry.path = value;
      }
    } else if (key == "secure") {
      entry.secure = true;
    } else if (key == "httponly") {
      entry.http_only = true;
    } else if (key == "max-age") {
      bool expired = false;
      // A valid Max-Age wins over Expires in either order: it overwrites an earlier one, and
      // have_max_age blocks a later one. An invalid Max-Age leaves Expires in force.
      if (auto expiry = max_age_expiry(value, expired)) {
        entry.expires = expiry;
        parsed.expired = expired;
        have_max_age = true;
      }
    } else if (key == "expires" && !have_max_age && !value.empty() &&
               !has_control_character(value)) {
      const transfer_engine* dates = load_transfer_engine();
      // Without the transfer engine, or with a date it cannot read, the attribute is skipped and
      // any earlier expiry stays.
      const std::time_t when =
          dates != nullptr ? dates->parse_date(std::string(value).c_str()) : std::time_t{-1};
      if (when != -1) {
        entry.expires = when;
        parsed.expired = when <= std::time(nullptr);
      }
    }
  }
  return parsed;
}

}  // namespace

bool store_cookie(std::string_view host, std::string_view request_path,
                  std::optional<std::string_view> name, std::string_view data) {
  // An address with a control character in it is no address a cookie could come from,
  // and its path would give the cookie a default path no record may hold.
  if (host.empty() || has_control_character(host) || has_control_character(request_path)) {
    return false;
  }
  std::optional<parsed_cookie> parsed = parse(host, request_path, name, data);
  if (!parsed) return false;
  tell_listener(jar().put(std::move(*parsed)));
  return true;
}

bool store_cookie_record(cookie_record record) {
  // A record skips parse, so the same rules are checked here. A ";" in the value is refused as
  // well, because it would start a new pair in the Cookie header.
  if (record.host.empty() || has_control_character(record.host) || !acceptable_pair(record) ||
      record.path.empty() || record.path.front() != '/' || has_control_character(record.path) ||
      record.value.find(';') != std::string::npos) {
    return false;
  }
  parsed_cookie parsed;
  // Worked out before the move below, which may empty the record.
  parsed.expired = record.expires && *record.expires <= std::time(nullptr);
  static_cast<cookie_record&>(parsed.entry) = std::move(record);
  parsed.entry.host = ascii::lower(parsed.entry.host);
  tell_listener(jar().put(std::move(parsed)));
  return true;
}

bool remove_cookie_record(const cookie_record& record) {
  cookie_record wanted = record;
  wanted.host = ascii::lower(wanted.host);
  const change made = jar().remove_if_value(wanted);
  tell_listener(made);
  return made.what == change::kind::removed;
}

std::string cookie_header_for(std::string_view host, std::string_view path, bool secure) {
  const std::string lower_host = ascii::lower(host);
  // Stored paths have no query, so it is cut off before matching; an address without a path counts
  // as "/".
  const std::string_view bare_path = path.substr(0, path.find_first_of("?#"));
  return jar().header_for(lower_host, bare_path.empty() ? "/" : bare_path, secure);
}

std::vector<cookie_record> stored_cookie_records() {
  return jar().all();
}

void clear_cookie_store() {
  // The listener is not told about cookies forgotten this way.
  jar().clear();
}

void set_cookie_listener(cookie_listener new_listener) {
  // An empty function becomes a null pointer, which switches notification off. A call already
  // under way on another thread may still finish with the old listener.
  auto shared =
      new_listener ? std::make_shared<const cookie_listener>(std::move(new_listener)) : nullptr;
  std::lock_guard<std::mutex> lock(listener().mutex);
  listener().listener = std::move(shared);
}

}  // namespace talmeric::internet
