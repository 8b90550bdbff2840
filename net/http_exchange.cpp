#include "net/http_exchange.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "net/cookie_harvest.h"
#include "net/http_conventions.h"
#include "net/substring.h"
#include "net/url.h"
#include "platform/wininet.h"
#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace talmeric {

namespace {

// The values of a request record the exchange works with.
struct exchange_request {
  text url;
  text verb;
  byte_string proxy;
  text headers;  // the working header block
  byte_string post_body;
  text cookie_text;
  bool redirects_allowed = false;
  bool secure = false;
  text host;
  text path;
};

exchange_request read_values(const fetch_record& record) {
  exchange_request request;
  request.url = record.item_text(1);
  request.verb = record.item_text(2);
  request.proxy = record.item(3);
  request.headers = record.item_text(4);
  request.post_body = record.item(5);
  request.cookie_text = record.item_text(6);
  request.redirects_allowed = record.item_text(7) == "真"_gbk;
  request.secure = search_text(lower_ascii(request.url), text("https://")) > 0;
  request.host = url_host(request.url);
  request.path = url_path(request.url);
  return request;
}

bool present(const text& block, const char* name) {
  return search_text(block, text(name), std::nullopt, true) > 0;
}

text agent_for(const text& block) {
  if (!present(block, "User-Agent:")) return text(DEFAULT_USER_AGENT);
  return trim_spaces(text_between(block, text("User-Agent:"), text("\r\n")));
}

DWORD request_flags(const exchange_request& request) {
  if (request.secure) return INTERNET_FLAG_SECURE;
  DWORD flags =
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  if (!trim_spaces(request.cookie_text).empty()) flags |= INTERNET_FLAG_NO_COOKIES;
  if (!request.redirects_allowed) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  return flags;
}

// The address as a header value: a CR or LF in it is percent-encoded, so that an
// address can never end the Referer line and add lines of its own.
text referer_value(const text& url) {
  std::string value;
  value.reserve(url.size());
  for (char ch : url.view()) {
    if (ch == '\r') {
      value += "%0D";
    } else if (ch == '\n') {
      value += "%0A";
    } else {
      value += ch;
    }
  }
  return text(value);
}

// Default lines 1 to 3: Accept, Referer (or the removal of the "RefererNo" marker),
// Accept-Language. Each test looks at the block as it stands at that moment.
void append_common_lines(text& block, const text& url) {
  if (!present(block, "Accept")) block += text(DEFAULT_ACCEPT_LINE);
  if (present(block, REFERER_SUPPRESSION_MARKER)) {
    const std::int32_t marker = search_text(block, text(REFERER_SUPPRESSION_MARKER));
    if (marker > 0) {
      block = replace_range(block, marker, byte_length(text(REFERER_SUPPRESSION_MARKER)));
    }
  } else if (!present(block, "Referer")) {
    block += join_texts(text("Referer: "), referer_value(url), text("\r\n"));
  }
  if (!present(block, "Accept-Language")) block += text(DEFAULT_ACCEPT_LANGUAGE_LINE);
}

void append_post_lines(text& block, const byte_string& body) {
  if (body.empty()) return;
  if (!present(block, "Content-Type")) block += text(DEFAULT_CONTENT_TYPE_LINE);
  if (!present(block, "Content-Length")) {
    block += join_texts(text("Content-Length: "), text(std::to_string(body.size())), text("\r\n"));
  }
}

void append_cookie_line(text& block, const text& cookie_text) {
  if (!cookie_text.empty()) block += join_texts(text("Cookie: "), cookie_text, text("\r\n\r\n"));
}

// The handles of one exchange, closed request first, root last, on every path.
struct internet_handles {
  HINTERNET root = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;

  void close() {
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
    if (root) InternetCloseHandle(root);
    request = connection = root = nullptr;
  }
  ~internet_handles() { close(); }
};

void send(const exchange_request& request, text& block, HINTERNET handle) {
  const char* body = nullptr;
  DWORD body_length = 0;
  if (request.verb == text("GET")) {
    append_cookie_line(block, request.cookie_text);
  } else if (request.verb == text("POST")) {
    append_post_lines(block, request.post_body);
    append_cookie_line(block, request.cookie_text);
    if (!request.post_body.empty()) {
      // The record's lengths are 32-bit, so the body always fits.
      if (request.post_body.size() > std::numeric_limits<DWORD>::max()) return;
      body = request.post_body.data();
      body_length = static_cast<DWORD>(request.post_body.size());
    }
  } else {
    return;  // only GET and POST are sent
  }
  HttpSendRequestA(handle, block.c_str(), static_cast<DWORD>(block.size()), body, body_length);
}

// The body is sized once, to what has arrived, so that it grows by no copies of itself.
byte_string read_body(HINTERNET handle) {
  std::string body;
  DWORD available = 0;
  if (InternetQueryDataAvailable(handle, &available, 0, 0)) body.reserve(available);
  for (;;) {
    char buffer[EXCHANGE_READ_SIZE] = {};
    DWORD count = 0;
    InternetReadFile(handle, buffer, sizeof buffer, &count);
    if (count == 0) break;
    body.append(buffer, count);
  }
  return byte_string(std::move(body));
}

// The raw header text, or the empty text when the query fails (no response, or headers
// longer than the buffer).
text read_raw_headers(HINTERNET handle) {
  std::string buffer(RAW_HEADER_BUFFER_SIZE, ' ');
  DWORD length = RAW_HEADER_BUFFER_SIZE;
  if (!HttpQueryInfoA(handle, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr)) {
    return text();
  }
  return text(buffer);  // up to the zero byte the query wrote
}

// The host that sent the final response (after redirects); the request's host when the
// layer cannot tell.
text responding_host(HINTERNET handle, const text& request_host) {
  DWORD length = 0;
  InternetQueryOptionA(handle, INTERNET_OPTION_URL, nullptr, &length);
  if (length == 0) return request_host;
  std::string buffer(length, '\0');
  if (!InternetQueryOptionA(handle, INTERNET_OPTION_URL, buffer.data(), &length)) {
    return request_host;
  }
  return url_host(text(buffer));
}

void store_cookies(const cookie_harvest& harvest, const text& host) {
  const text url = join_texts(text("http://"), host);
  for (const harvested_cookie& cookie : harvest.cookies) {
    InternetSetCookieA(url.c_str(), cookie.name.c_str(), cookie.data.c_str());
  }
}

void write_failure(fetch_channel& channel, fetch_record& record) {
  record.item(1) = byte_string();
  record.item(2) = byte_string();
  record.item(6) = byte_string();
  channel.write_record(std::move(record));
}

// The layer waits for a connection and for each next byte as long as the driver waits.
void follow_limit(HINTERNET root, std::int32_t limit_ms) {
  DWORD limit = limit_ms > 0 ? static_cast<DWORD>(limit_ms) : 1;
  InternetSetOptionA(root, INTERNET_OPTION_CONNECT_TIMEOUT, &limit, sizeof limit);
  InternetSetOptionA(root, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);
}

void exchange(fetch_channel& channel, fetch_record& record, std::int32_t limit_ms) {
  const exchange_request request = read_values(record);
  text block = request.headers;
  const text agent = agent_for(block);

  internet_handles handles;
  if (request.proxy.empty()) {
    handles.root = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  } else {
    const text proxy_list = join_texts(text("http="), bytes_to_text(request.proxy));
    handles.root =
        InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxy_list.c_str(), "", 0);
  }
  if (!handles.root) return write_failure(channel, record);
  follow_limit(handles.root, limit_ms);

  const std::int32_t port = request.secure ? INTERNET_DEFAULT_HTTPS_PORT : url_port(request.url);
  if (port >= 0 && port <= 0xFFFF) {
    handles.connection =
        InternetConnectA(handles.root, request.host.c_str(), static_cast<INTERNET_PORT>(port), "",
                         "", INTERNET_SERVICE_HTTP, 0, 0);
  }
  if (!handles.connection) {
    handles.close();
    return write_failure(channel, record);
  }

  handles.request = HttpOpenRequestA(handles.connection, request.verb.c_str(), request.path.c_str(),
                                     "HTTP/1.1", "", nullptr, request_flags(request), 0);
  if (!handles.request) {
    handles.close();
    return write_failure(channel, record);
  }

  append_common_lines(block, request.url);
  send(request, block, handles.request);
  record.item(1) = read_body(handles.request);
  const text raw_headers = read_raw_headers(handles.request);
  record.set_item_text(6, raw_headers);
  const text cookie_host = responding_host(handles.request, request.host);
  handles.close();

  // Cookies belong to the server that set them: after a redirect to another host they
  // are stored for that host, not for the one first asked.
  const cookie_harvest harvest = harvest_cookies(raw_headers);
  store_cookies(harvest, cookie_host);
  record.set_item_text(2, harvest.cookie_text);
  // Moved, not copied: the body's bytes become the channel's.
  channel.write_record(std::move(record));
}

}  // namespace

void run_http_exchange(std::shared_ptr<fetch_channel> channel, std::int32_t limit_ms) {
  if (!channel) return;
  std::optional<fetch_record> record;
  try {
    record = channel->take_record();
  } catch (...) {
    return;
  }
  if (!record) return;
  try {
    exchange(*channel, *record, limit_ms);
  } catch (...) {
    // Out of memory part way: still hand back a complete record.
    try {
      write_failure(*channel, *record);
    } catch (...) {
    }
  }
}

}  // namespace talmeric
