#include "platform/linux/internet/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "platform/linux/internet/ascii.h"
#include "platform/linux/internet/cookie_store.h"
#include "platform/linux/internet/internet_test_seams.h"
#include "platform/linux/internet/transfer_engine.h"
#include "platform/wininet.h"

namespace talmeric {

namespace {

struct test_seams {
  std::mutex mutex;
  std::string trusted_certificates;            // empty: the system's
  std::vector<std::string> connect_redirects;  // libcurl CONNECT_TO rules
};

// Never destroyed: a worker given up on may still be performing a transfer while the
// process ends.
test_seams& seams() {
  static test_seams* const instance = new test_seams;
  return *instance;
}

}  // namespace

void set_internet_trusted_certificates_for_tests(const std::string& ca_file) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().trusted_certificates = ca_file;
}

void add_internet_connect_redirect_for_tests(const std::string& host, std::uint16_t port,
                                             std::uint16_t to_port) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().connect_redirects.push_back(host + ":" + std::to_string(port) +
                                      ":127.0.0.1:" + std::to_string(to_port));
}

void clear_internet_connect_redirects_for_tests() {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().connect_redirects.clear();
}

void clear_internet_cookies_for_tests() {
  internet::clear_cookie_store();
}

namespace internet {

namespace {

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl is set up as this code is loaded: on the main thread before main when the
// program links it, and when loaded as a module, on the thread that loads it (the UI
// thread, once the start-up box is up). Its documentation advises the main thread: the
// set-up leaves per-thread state (OpenSSL's) in the thread that runs it, and a fetch
// worker given up on may still be ending when the process does.
const bool curl_initialised_at_start = (ensure_curl_initialised(), true);

struct easy_deleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct slist_deleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct url_deleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using easy_handle = std::unique_ptr<CURL, easy_deleter>;
using header_list = std::unique_ptr<curl_slist, slist_deleter>;

// One request of a redirect chain.
struct hop {
  bool secure = false;
  std::string host;
  std::uint16_t port = 80;
  std::string target;  // request-line form
  std::string verb;
  bool send_body = false;
  bool body_headers_dropped = false;  // a POST turned into a GET
  bool credentials_dropped = false;   // another server than the first
};

struct response {
  std::vector<std::string> lines;  // status line first
  bool headers_complete = false;
  body_store body;  // grows with what arrives, whatever length the headers announce
  bool body_overflow = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<response*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (ascii::istarts_with(line, "HTTP/")) {
    // A new response (after an interim 1xx one): start over.
    state->lines.assign(1, std::string(line));
    state->headers_complete = false;
  } else if (line.empty()) {
    if (!state->lines.empty()) state->headers_complete = true;
  } else if (!state->headers_complete && !state->lines.empty()) {
    state->lines.emplace_back(line);  // trailers after the body are not kept
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<response*>(user);
  const std::size_t length = size * count;
  const std::size_t room = max_body_bytes - state->body.size();
  try {
    if (length > room) {
      state->body.append(std::string_view(data, room));
      state->body_overflow = true;
      return 0;  // ends the transfer
    }
    state->body.append(std::string_view(data, length));
  } catch (const std::bad_alloc&) {
    state->body_overflow = true;
    return 0;  // out of memory: the body read so far is kept
  }
  return length;
}

std::string with_port(const std::string& host, std::uint16_t port) {
  return host + ":" + std::to_string(port);
}

std::string path_of(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

header_list build_header_list(const transfer_request& request, const hop& step) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  std::string stored_cookies;
  if (!(request.flags & INTERNET_FLAG_NO_COOKIES)) {
    stored_cookies = cookie_header_for(step.host, path_of(step.target), step.secure);
  }
  bool cookie_line_written = false;
  for (const header_line& line : request.headers) {
    const std::string& name = line.name;
    if (ascii::iequals(name, "Host")) continue;  // libcurl writes the one HTTP needs
    if (step.credentials_dropped &&
        (ascii::iequals(name, "Cookie") || ascii::iequals(name, "Authorization"))) {
      continue;
    }
    if (step.body_headers_dropped &&
        (ascii::iequals(name, "Content-Length") || ascii::iequals(name, "Content-Type") ||
         ascii::iequals(name, "Transfer-Encoding"))) {
      continue;
    }
    std::string value = line.value;
    if (ascii::iequals(name, "Cookie") && !cookie_line_written && !stored_cookies.empty()) {
      value =
          ascii::trim_blanks(value).empty() ? " " + stored_cookies : value + "; " + stored_cookies;
      cookie_line_written = true;
    }
    // libcurl reads "Name:" with nothing after it as "leave this header out" and sends
    // "Name;" as a header without a value.
    if (ascii::trim_blanks(value).empty()) {
      add(name + ";");
    } else {
      add(name + ":" + value);
    }
  }
  if (!cookie_line_written && !stored_cookies.empty()) add("Cookie: " + stored_cookies);
  if (!has_header(request.headers, "Accept")) {
    add(request.accept.empty() ? "Accept:" : "Accept: " + request.accept);
  }
  if (!request.referrer.empty() && !has_header(request.headers, "Referer")) {
    add("Referer: " + request.referrer);
  }
  // libcurl's own additions that WinINet does not make.
  if (!has_header(request.headers, "Expect")) add("Expect:");
  if (!has_header(request.headers, "Content-Type")) add("Content-Type:");
  return header_list(list);
}

// A limit of no_limit leaves that wait unbounded; any other is at least 1 ms (libcurl
// reads a connect limit of 0 as its own default).
void apply_limits(CURL* curl, const transfer_limits& limits) {
  const long connect_ms = limits.connect_ms == no_limit
                              ? 0L
                              : static_cast<long>(std::max<std::uint32_t>(limits.connect_ms, 1));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  if (limits.stall_ms == no_limit) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 0L);
    return;
  }
  // libcurl counts a stall in whole seconds: the limit is rounded up.
  const long stall_seconds = static_cast<long>((std::uint64_t{limits.stall_ms} + 999) / 1000);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(stall_seconds, 1L));
}

void apply_options(CURL* curl, const transfer_request& request, const hop& step,
                   curl_slist* headers, curl_slist* connect_to, response& state) {
  const std::string origin =
      std::string(step.secure ? "https://" : "http://") + with_port(step.host, step.port);
  curl_easy_setopt(curl, CURLOPT_URL, (origin + "/").c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  apply_limits(curl, request.limits);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (connect_to) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
  {
    std::lock_guard<std::mutex> lock(seams().mutex);
    if (!seams().trusted_certificates.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, seams().trusted_certificates.c_str());
      curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
  }

  // Proxy: only what the session names; never the environment's settings.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  const std::optional<proxy_server>& proxy = step.secure ? request.proxy.https : request.proxy.http;
  std::string target = step.target;
  if (proxy) {
    curl_easy_setopt(curl, CURLOPT_PROXY,
                     ("http://" + with_port(proxy->host, proxy->port)).c_str());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (step.secure) {
      curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    } else {
      // A proxy is asked for the whole address.
      target =
          "http://" +
          (step.port == INTERNET_DEFAULT_HTTP_PORT ? step.host : with_port(step.host, step.port)) +
          target;
    }
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }
  curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());

  if (ascii::trim_blanks(request.agent).empty() || has_header(request.headers, "User-Agent")) {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, nullptr);
  } else {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.agent.c_str());
  }

  if (step.verb == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (step.send_body || step.verb == "POST") {
    // A POST without a body still says "Content-Length: 0".
    const std::string_view body = step.send_body ? request.body : std::string_view();
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    if (step.verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, step.verb.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    if (step.verb != "GET") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, step.verb.c_str());
  }
}

void store_response_cookies(const hop& step, const response& state) {
  for (std::size_t i = 1; i < state.lines.size(); ++i) {
    const std::string_view line = state.lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !ascii::iequals(line.substr(0, colon), "Set-Cookie")) {
      continue;
    }
    store_cookie(step.host, path_of(step.target), std::nullopt, line.substr(colon + 1));
  }
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string copy(value);
  curl_free(value);
  return copy;
}

// The next hop of a redirect, or nothing when it may not be followed.
std::optional<hop> next_hop(const transfer_request& request, const hop& current, const hop& first,
                            long status, const char* location) {
  if (!location) return std::nullopt;
  std::unique_ptr<CURLU, url_deleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, location, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string scheme = ascii::lower(url_part(url.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  hop next;
  next.secure = scheme == "https";
  if (next.secure && !current.secure && !(request.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS)) {
    return std::nullopt;
  }
  if (!next.secure && current.secure && !(request.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP)) {
    return std::nullopt;
  }
  next.host = ascii::lower(url_part(url.get(), CURLUPART_HOST));
  if (!ascii::is_host_name(next.host)) return std::nullopt;
  const std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (port.empty() || port.size() > 5) return std::nullopt;
  const int port_number = std::stoi(port);
  if (port_number < 1 || port_number > 65535) return std::nullopt;
  next.port = static_cast<std::uint16_t>(port_number);
  std::string target = url_part(url.get(), CURLUPART_PATH);
  const std::string query = url_part(url.get(), CURLUPART_QUERY);
  if (!query.empty()) target += "?" + query;
  next.target = request_line_target(target);

  next.verb = current.verb;
  next.send_body = current.send_body;
  next.body_headers_dropped = current.body_headers_dropped;
  const bool to_get = (status == 303 && current.verb != "HEAD") ||
                      ((status == 301 || status == 302) && current.verb == "POST");
  if (to_get) {
    next.verb = "GET";
    next.send_body = false;
    next.body_headers_dropped = true;
  }
  next.credentials_dropped = current.credentials_dropped || next.secure != first.secure ||
                             next.host != first.host || next.port != first.port;
  return next;
}

}  // namespace

std::string request_line_target(std::string_view target) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  if (target.empty() || target.front() != '/') out = "/";
  for (char ch : target) {
    if (ch == '#') break;
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x21 || byte == 0x7F) {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

transfer_result perform_curl_transfer(const transfer_request& request) {
  transfer_result result;
  ensure_curl_initialised();

  header_list connect_to;
  {
    std::lock_guard<std::mutex> lock(seams().mutex);
    for (const std::string& rule : seams().connect_redirects) {
      if (curl_slist* grown = curl_slist_append(connect_to.get(), rule.c_str())) {
        connect_to.release();
        connect_to.reset(grown);
      }
    }
  }

  hop step;
  step.secure = request.secure;
  step.host = request.host;
  step.port = request.port;
  step.target = request_line_target(request.target);
  step.verb = request.verb;
  step.send_body = request.has_body;
  const hop first = step;

  for (int redirects = 0;; ++redirects) {
    response state;
    const header_list headers = build_header_list(request, step);
    // A new handle for every hop, not one reset: libcurl (7.88) keeps the last header of
    // the previous response across a reused handle, and a next response whose first
    // header line is folded onto it reads it after it is freed.
    const easy_handle curl(curl_easy_init());
    if (!curl) return result;
    apply_options(curl.get(), request, step, headers.get(), connect_to.get(), state);
    const CURLcode code = curl_easy_perform(curl.get());
    if (!state.headers_complete || state.lines.empty()) return result;  // nothing usable came

    if (!(request.flags & INTERNET_FLAG_NO_COOKIES)) store_response_cookies(step, state);
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (!(request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) && is_redirect(status)) {
      char* location = nullptr;
      curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
      if (std::optional<hop> next = next_hop(request, step, first, status, location)) {
        if (redirects == max_redirects) return result;  // a redirect loop: no response
        step = std::move(*next);
        continue;
      }
    }

    result.sent = true;
    result.final_url = std::string(step.secure ? "https://" : "http://") + step.host;
    if (step.port != (step.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT)) {
      result.final_url += ":" + std::to_string(step.port);
    }
    result.final_url += step.target;
    result.body_complete = code == CURLE_OK && !state.body_overflow;
    for (const std::string& line : state.lines) result.raw_headers += line + "\r\n";
    result.raw_headers += "\r\n";
    result.body = std::move(state.body);
    return result;
  }
}

std::time_t parse_curl_date(const char* text) {
  return curl_getdate(text, nullptr);
}

}  // namespace

}  // namespace internet

}  // namespace talmeric

extern "C" __attribute__((visibility("default"))) const talmeric::internet::transfer_engine*
talmeric_transfer_engine() {
  static constexpr talmeric::internet::transfer_engine engine{
      &talmeric::internet::perform_curl_transfer, &talmeric::internet::parse_curl_date};
  return &engine;
}
