/*
 * Implements the WinINet calls on top of a registry that maps handle numbers to shared objects. A
 * session leads to a connection, a connection to a request, and each child holds a share of its
 * parent. Sending a request performs the whole transfer before returning and stores the response
 * in the request, from which the read and query calls then serve. The cookie calls need no handle
 * and go to the cookie store. Exceptions are turned into the failure value of the call at hand.
 */
#include "platform/wininet.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "platform/linux/internet/ascii.h"
#include "platform/linux/internet/cookie_store.h"
#include "platform/linux/internet/header_block.h"
#include "platform/linux/internet/http_transfer.h"
#include "platform/linux/internet/proxy_list.h"

namespace talmeric {

namespace {

using internet::transfer_result;

// Agent and proxy are set before the session gets its handle and stay as they are, so they are
// read without a lock. The timeouts can change at any time, hence the atomics.
struct session_object {
  std::string agent;
  internet::proxy_settings proxy;
  // Set by InternetSetOptionA; read when a request of the session is sent.
  std::atomic<DWORD> connect_timeout{internet::default_limit_ms};
  std::atomic<DWORD> receive_timeout{internet::default_limit_ms};
};

// Filled before it is registered and held as const by its requests, so it needs no lock. Its share
// of the session keeps agent, proxy and timeouts usable after the session's handle is closed.
struct connection_object {
  std::shared_ptr<const session_object> session;
  std::string host;
  std::uint16_t port = 0;  // 0: the default port of the request's scheme
};

// The fields above the mutex are set before the handle exists and are not changed afterwards; the
// response changes with every send and is read under the mutex.
struct request_object {
  std::shared_ptr<const connection_object> connection;
  std::string verb;
  std::string target;
  std::string accept;
  std::string referrer;
  DWORD flags = 0;

  std::mutex mutex;  // guards what follows
  bool sent = false;
  transfer_result response;
};

using handle_object =
    std::variant<std::shared_ptr<session_object>, std::shared_ptr<connection_object>,
                 std::shared_ptr<request_object>>;

// Handles are numbers naming registry entries; they are never dereferenced.
class handle_registry {
 public:
  HINTERNET add(handle_object object) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting starts at 1, so a null handle names no entry, and a closed handle's number is not
    // given to a later object.
    const std::uintptr_t id = ++last_id_;
    objects_.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
  }

  // Returns a share, so the object outlives a close by another thread during the call. A handle of
  // another kind, such as a session where a request is wanted, gives nullptr like an unknown one.
  template <typename T>
  std::shared_ptr<T> find(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end()) return nullptr;
    const auto* object = std::get_if<std::shared_ptr<T>>(&it->second);
    return object ? *object : nullptr;
  }

  bool remove(HINTERNET handle) {
    // Locals are destroyed in reverse order, so this must be declared before the lock. Dropping
    // the last share of a request can free its connection and session as well, which need not hold
    // up other handles.
    handle_object removed;  // released outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end()) return false;
    removed = std::move(it->second);
    objects_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::uintptr_t, handle_object> objects_;
  std::uintptr_t last_id_ = 0;
};

handle_registry& registry() {
  // Never destroyed: detached workers may still close handles while the process exits.
  static handle_registry* const instance = new handle_registry;
  return *instance;
}

std::string_view view_or_empty(const char* s) {
  return s ? std::string_view(s) : std::string_view();
}

// Keeps a caller's text on one line: a CR or LF inside a header value would otherwise end the
// header and start another. "a\r\nb" becomes "a", two spaces, "b".
std::string without_line_breaks(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch == '\r' || ch == '\n') ch = ' ';
  }
  return out;
}

// What the cookie store is asked with: the host in lower case, the path starting with "/".
struct url_parts {
  bool secure = false;
  std::string host;
  std::string path;
};

// "http://host[:port][/path]" or "https://...", for the cookie functions.
std::optional<url_parts> split_url(std::string_view url) {
  url_parts parts;
  if (internet::ascii::istarts_with(url, "http://")) {
    url.remove_prefix(7);
  } else if (internet::ascii::istarts_with(url, "https://")) {
    url.remove_prefix(8);
    parts.secure = true;
  } else {
    return std::nullopt;
  }
  const std::size_t path_start = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, path_start);
  authority = authority.substr(0, authority.find(':'));
  if (!internet::ascii::is_host_name(authority)) return std::nullopt;
  parts.host = internet::ascii::lower(authority);
  parts.path = path_start == std::string_view::npos ? "/" : std::string(url.substr(path_start));
  if (parts.path.front() != '/') parts.path.insert(0, "/");
  return parts;
}

// Runs body and returns on_failure if it throws, for instance when memory runs out. The functions
// using it report errors by return value, so no exception may reach their callers.
template <typename F>
auto guarded(F&& body, decltype(body()) on_failure) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return on_failure;
  }
}

}  // namespace

HINTERNET InternetOpenA(const char* agent, DWORD access_type, const char* proxy,
                        const char* proxy_bypass, DWORD /*flags*/) {
  return guarded(
      [&]() -> HINTERNET {
        auto session = std::make_shared<session_object>();
        session->agent = without_line_breaks(view_or_empty(agent));
        if (access_type == INTERNET_OPEN_TYPE_PROXY) {
          // Bypass lists are not supported. Refusing one makes that visible to the caller, instead
          // of sending through the proxy what was meant to go around it.
          if (!view_or_empty(proxy_bypass).empty()) return nullptr;
          std::optional<internet::proxy_settings> parsed =
              internet::parse_proxy_list(view_or_empty(proxy));
          if (!parsed) return nullptr;
          session->proxy = std::move(*parsed);
        } else if (access_type != INTERNET_OPEN_TYPE_DIRECT) {
          // Access types other than direct and named proxy, such as the system's preconfigured
          // settings, give no session.
          return nullptr;
        }
        return registry().add(std::move(session));
      },
      nullptr);
}

HINTERNET InternetConnectA(HINTERNET internet, const char* server_name, INTERNET_PORT port,
                           const char* /*user_name*/, const char* /*password*/, DWORD service,
                           DWORD /*flags*/, DWORD_PTR /*context*/) {
  return guarded(
      [&]() -> HINTERNET {
        std::shared_ptr<session_object> session = registry().find<session_object>(internet);
        if (!session || service != INTERNET_SERVICE_HTTP) return nullptr;
        const std::string_view host = view_or_empty(server_name);
        // Checked here once, so that requests can use the connection's host as it is.
        if (!internet::ascii::is_host_name(host)) return nullptr;
        auto connection = std::make_shared<connection_object>();
        connection->session = std::move(session);
        connection->host = internet::ascii::lower(host);
        connection->port = port;
        return registry().add(std::move(connection));
      },
      nullptr);
}

HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb, const char* object_name,
                           const char* version, const char* referrer, const char** accept_types,
                           DWORD flags, DWORD_PTR /*context*/) {
  return guarded(
      [&]() -> HINTERNET {
        std::shared_ptr<connection_object> connection = registry().find<connection_object>(connect);
        if (!connection) return nullptr;
        // Null and empty both mean the default version; any other text than "HTTP/1.1" is refused.
        if (version && *version && std::strcmp(version, "HTTP/1.1") != 0) return nullptr;
        auto request = std::make_shared<request_object>();
        request->connection = std::move(connection);
        request->verb = (verb && *verb) ? verb : "GET";
        // The verb opens the request line, so a space or line break in it would change the line's
        // meaning.
        if (!internet::ascii::is_token(request->verb)) return nullptr;
        request->target = (object_name && *object_name) ? object_name : "/";
        request->referrer = without_line_breaks(view_or_empty(referrer));
        // accept_types is an array closed by a null pointer, or null for none. "text/html" and
        // "image/png" are joined to "text/html, image/png".
        for (const char** type = accept_types; type && *type; ++type) {
          if (!request->accept.empty()) request->accept += ", ";
          request->accept += without_line_breaks(*type);
        }
        request->flags = flags;
        return registry().add(std::move(request));
      },
      nullptr);
}

// Blocks until the transfer is over. The return value says whether the request was sent, not
// whether the server liked it or the body arrived whole; InternetReadFile reports a body cut
// short.
BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headers_length,
                      const void* optional, DWORD optional_length) {
  return guarded(
      [&]() -> BOOL {
        std::shared_ptr<request_object> object = registry().find<request_object>(request);
        if (!object) return 0;
        std::string_view block;
        if (headers) {
          // A length of 0xFFFFFFFF, that is -1 as a DWORD, means the headers end at their zero
          // byte; any other length is taken literally.
          block = headers_length == 0xFFFFFFFFu ? std::string_view(headers)
                                                : std::string_view(headers, headers_length);
        }
        // The reference stays valid because object holds a share of the request, which holds one
        // of the connection.
        const connection_object& connection = *object->connection;
        internet::transfer_request transfer;
        transfer.secure = (object->flags & INTERNET_FLAG_SECURE) != 0;
        transfer.host = connection.host;
        // Port 0 was kept by InternetConnectA because the scheme is known only here: the secure
        // flag then makes it 443, otherwise 80.
        transfer.port = connection.port != INTERNET_INVALID_PORT_NUMBER ? connection.port
                        : transfer.secure ? INTERNET_DEFAULT_HTTPS_PORT
                                          : INTERNET_DEFAULT_HTTP_PORT;
        transfer.target = object->target;
        transfer.verb = object->verb;
        transfer.agent = connection.session->agent;
        transfer.accept = object->accept;
        transfer.referrer = object->referrer;
        transfer.headers = internet::parse_header_block(block);
        transfer.has_body = optional != nullptr && optional_length > 0;
        if (transfer.has_body) {
          // A view, not a copy: the caller's buffer is read during the transfer, which ends before
          // this function returns.
          transfer.body = std::string_view(static_cast<const char*>(optional), optional_length);
        }
        transfer.proxy = connection.session->proxy;
        transfer.flags = object->flags;
        // Read at each send, so a timeout set on the session after the request was opened still
        // counts.
        transfer.limits.connect_ms = connection.session->connect_timeout.load();
        transfer.limits.stall_ms = connection.session->receive_timeout.load();

        // Held through the whole transfer: reads and queries on this request from other threads
        // wait for it. Closing the handle does not wait, as it takes the registry's lock alone,
        // and object keeps the request alive until the end.
        std::lock_guard<std::mutex> lock(object->mutex);
        // Lets go of an earlier response first, so that a request sent again does not hold two
        // bodies at once.
        object->response = transfer_result();
        object->response = internet::perform_transfer(transfer);
        object->sent = object->response.sent;
        return object->sent ? 1 : 0;
      },
      0);
}

// Hands out the next part of the stored body, at most bytes_to_read bytes. Callers loop until it
// succeeds with a count of 0.
BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytes_to_read, DWORD* bytes_read) {
  // Set before anything can fail, so the caller never sees a stale count.
  if (bytes_read) *bytes_read = 0;
  return guarded(
      [&]() -> BOOL {
        std::shared_ptr<request_object> object = registry().find<request_object>(file);
        if (!object || !bytes_read || (!buffer && bytes_to_read > 0)) return 0;
        std::lock_guard<std::mutex> lock(object->mutex);
        if (!object->sent) return 0;
        // What is handed out is let go at once: the body is held once, not twice.
        const std::size_t count =
            object->response.body.read(static_cast<char*>(buffer), bytes_to_read);
        // Nothing left to read is success with 0 bytes when the body arrived whole, and failure
        // when it was cut short. The caller can thus tell the end from a broken transfer.
        if (count == 0) return object->response.body_complete ? 1 : 0;
        *bytes_read = static_cast<DWORD>(count);
        return 1;
      },
      0);
}

BOOL InternetQueryDataAvailable(HINTERNET file, DWORD* bytes_available, DWORD /*flags*/,
                                DWORD_PTR /*context*/) {
  if (bytes_available) *bytes_available = 0;
  return guarded(
      [&]() -> BOOL {
        std::shared_ptr<request_object> object = registry().find<request_object>(file);
        if (!object || !bytes_available) return 0;
        std::lock_guard<std::mutex> lock(object->mutex);
        // Before a successful send there is no response to measure; the count stays at the 0 set
        // above.
        if (!object->sent) return 0;
        *bytes_available =
            static_cast<DWORD>(std::min<std::size_t>(object->response.body.size(), 0xFFFFFFFFu));
        return 1;
      },
      0);
}

// Takes session handles only, and a buffer of exactly one DWORD. The new value applies to requests
// sent from then on, including those already opened.
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD buffer_length) {
  return guarded(
      [&]() -> BOOL {
        std::shared_ptr<session_object> session = registry().find<session_object>(handle);
        if (!session || !buffer || buffer_length != sizeof(DWORD)) return 0;
        DWORD value = 0;
        // Copied bytewise because the caller's pointer may not be aligned for a DWORD.
        std::memcpy(&value, buffer, sizeof value);
        switch (option) {
          case INTERNET_OPTION_CONNECT_TIMEOUT:
            session->connect_timeout = value;
            return 1;
          case INTERNET_OPTION_RECEIVE_TIMEOUT:
            session->receive_timeout = value;
            return 1;
          default:
            return 0;
        }
      },
      0);
}

namespace {

// Copies a text of a sent request with its zero byte; the size needed when it does not fit.
template <typename Pick>
BOOL copy_response_text(HINTERNET request, void* buffer, DWORD* buffer_length, Pick pick) {
  std::shared_ptr<request_object> object = registry().find<request_object>(request);
  if (!object || !buffer_length) return 0;
  std::lock_guard<std::mutex> lock(object->mutex);
  if (!object->sent) return 0;
  const std::string& text = pick(object->response);
  // The length counts the zero byte when the text does not fit, but not on success. For "abc", a
  // buffer of 3 fails and reports 4; a buffer of 4 succeeds and reports 3. A null buffer asks for
  // the size.
  if (!buffer || text.size() + 1 > *buffer_length) {
    *buffer_length = static_cast<DWORD>(text.size() + 1);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *buffer_length = static_cast<DWORD>(text.size());
  return 1;
}

}  // namespace

BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, void* buffer, DWORD* buffer_length,
                    DWORD* /*index*/) {
  if (info_level != HTTP_QUERY_RAW_HEADERS_CRLF) return 0;
  return guarded(
      [&]() -> BOOL {
        // Taken as stored by the last send; copy_response_text holds the request's lock while it
        // copies.
        return copy_response_text(
            request, buffer, buffer_length,
            [](const transfer_result& r) -> const std::string& { return r.raw_headers; });
      },
      0);
}

BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD* buffer_length) {
  // The address comes from the response, so the query fails until the request has been sent.
  if (option != INTERNET_OPTION_URL) return 0;
  return guarded(
      [&]() -> BOOL {
        return copy_response_text(
            handle, buffer, buffer_length,
            [](const transfer_result& r) -> const std::string& { return r.final_url; });
      },
      0);
}

// Ends the handle, not necessarily the object: closing a session leaves its open connections and
// requests working. Closing the same handle twice fails the second time.
BOOL InternetCloseHandle(HINTERNET handle) {
  return guarded([&]() -> BOOL { return registry().remove(handle) ? 1 : 0; }, 0);
}

BOOL InternetSetCookieA(const char* url, const char* cookie_name, const char* cookie_data) {
  return guarded(
      [&]() -> BOOL {
        std::optional<url_parts> parts = split_url(view_or_empty(url));
        if (!parts || !cookie_data) return 0;
        // A null name is passed on as no name at all, which the store can tell apart from an empty
        // one.
        std::optional<std::string_view> name;
        if (cookie_name) name = cookie_name;
        return internet::store_cookie(parts->host, parts->path, name, cookie_data) ? 1 : 0;
      },
      0);
}

BOOL InternetGetCookieA(const char* url, const char* cookie_name, char* cookie_data, DWORD* size) {
  return guarded(
      [&]() -> BOOL {
        std::optional<url_parts> parts = split_url(view_or_empty(url));
        // Asking for a single cookie by name is not supported; the answer is the whole cookie line
        // for the address.
        if (!parts || cookie_name || !size) return 0;
        const std::string text =
            internet::cookie_header_for(parts->host, parts->path, parts->secure);
        // Without a matching cookie the call fails and leaves *size as it was, unlike the
        // too-small case below, which sets it.
        if (text.empty()) return 0;
        if (!cookie_data || text.size() + 1 > *size) {
          *size = static_cast<DWORD>(text.size() + 1);
          return 0;
        }
        std::memcpy(cookie_data, text.c_str(), text.size() + 1);
        *size = static_cast<DWORD>(text.size());
        return 1;
      },
      0);
}

}  // namespace talmeric
