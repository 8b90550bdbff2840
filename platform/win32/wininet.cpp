#include "platform/wininet.h"

#include <map>
#include <mutex>
#include <string>

// WinINet's own calls and cookie store. The layer's types are fixed-width; WinINet's are
// the system's (DWORD is unsigned long there), so values are converted on the way.

namespace talmeric {

namespace {

// A DWORD in and out through the system's own type.
struct system_dword {
  explicit system_dword(const DWORD* given) : pointer(given), value(given ? *given : 0) {}
  ::DWORD* get() { return pointer != nullptr ? &value : nullptr; }
  const DWORD* pointer;
  ::DWORD value;
};

// Control characters and spaces of an object name, percent-encoded: WinINet would put
// them into the request line as they are, and a line break there would start a header
// line of the caller's choosing.
std::string encoded_object_name(const char* object_name) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char* at = object_name; *at != '\0'; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x21 || byte == 0x7F) {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    } else {
      out += *at;
    }
  }
  return out;
}

// The time-outs set on a session, handed on to its connections' requests as Windows
// does (some WinINet builds, Wine's among them, apply a session's receive time-out to no
// request).
struct time_outs {
  std::mutex lock;
  std::map<HINTERNET, ::DWORD> receive;  // session or connection -> milliseconds
};

time_outs& kept_time_outs() {
  static auto* kept = new time_outs;  // never destroyed: workers may outlive exit
  return *kept;
}

void hand_on_time_out(HINTERNET from, HINTERNET to) {
  time_outs& kept = kept_time_outs();
  std::lock_guard guard(kept.lock);
  const auto found = kept.receive.find(from);
  if (found != kept.receive.end()) kept.receive[to] = found->second;
}

void forget_time_out(HINTERNET handle) {
  time_outs& kept = kept_time_outs();
  std::lock_guard guard(kept.lock);
  kept.receive.erase(handle);
}

}  // namespace

HINTERNET InternetOpenA(const char* agent, DWORD access_type, const char* proxy,
                        const char* proxy_bypass, DWORD flags) {
  return ::InternetOpenA(agent, access_type, proxy, proxy_bypass, flags);
}

HINTERNET InternetConnectA(HINTERNET internet, const char* server_name, INTERNET_PORT port,
                           const char* user_name, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context) {
  HINTERNET connection = ::InternetConnectA(internet, server_name, port, user_name, password,
                                            service, flags, static_cast<::DWORD_PTR>(context));
  if (connection != nullptr) hand_on_time_out(internet, connection);
  return connection;
}

HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb, const char* object_name,
                           const char* version, const char* referrer, const char** accept_types,
                           DWORD flags, DWORD_PTR context) {
  const std::string encoded = object_name != nullptr ? encoded_object_name(object_name) : "";
  HINTERNET request =
      ::HttpOpenRequestA(connect, verb, object_name != nullptr ? encoded.c_str() : nullptr, version,
                         referrer, accept_types, flags, static_cast<::DWORD_PTR>(context));
  if (request == nullptr) return nullptr;
  time_outs& kept = kept_time_outs();
  std::lock_guard guard(kept.lock);
  const auto found = kept.receive.find(connect);
  if (found != kept.receive.end()) {
    ::DWORD limit = found->second;
    ::InternetSetOptionA(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);
    ::InternetSetOptionA(request, INTERNET_OPTION_SEND_TIMEOUT, &limit, sizeof limit);
  }
  return request;
}

BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headers_length,
                      const void* optional, DWORD optional_length) {
  return ::HttpSendRequestA(request, headers, headers_length, const_cast<void*>(optional),
                            optional_length);
}

BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytes_to_read, DWORD* bytes_read) {
  ::DWORD read = 0;
  const BOOL result = ::InternetReadFile(file, buffer, bytes_to_read, &read);
  if (bytes_read != nullptr) *bytes_read = read;
  return result;
}

BOOL InternetQueryDataAvailable(HINTERNET file, DWORD* bytes_available, DWORD flags,
                                DWORD_PTR context) {
  ::DWORD available = 0;
  const BOOL result =
      ::InternetQueryDataAvailable(file, &available, flags, static_cast<::DWORD_PTR>(context));
  if (result && bytes_available != nullptr) *bytes_available = available;
  return result;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, void* buffer, DWORD* buffer_length,
                    DWORD* index) {
  system_dword length(buffer_length);
  system_dword at(index);
  const BOOL result = ::HttpQueryInfoA(request, info_level, buffer, length.get(), at.get());
  if (buffer_length != nullptr) *buffer_length = length.value;
  if (index != nullptr) *index = at.value;
  return result;
}

BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD* buffer_length) {
  system_dword length(buffer_length);
  const BOOL result = ::InternetQueryOptionA(handle, option, buffer, length.get());
  if (buffer_length != nullptr) *buffer_length = length.value;
  return result;
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD buffer_length) {
  // Time-outs are DWORDs: the system reads its own.
  if (buffer != nullptr && buffer_length == sizeof(DWORD)) {
    ::DWORD value = *static_cast<const DWORD*>(buffer);
    if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) {
      time_outs& kept = kept_time_outs();
      std::lock_guard guard(kept.lock);
      kept.receive[handle] = value;
    }
    return ::InternetSetOptionA(handle, option, &value, sizeof value);
  }
  return ::InternetSetOptionA(handle, option, buffer, buffer_length);
}

BOOL InternetCloseHandle(HINTERNET handle) {
  forget_time_out(handle);
  return ::InternetCloseHandle(handle);
}

BOOL InternetSetCookieA(const char* url, const char* cookie_name, const char* cookie_data) {
  return ::InternetSetCookieA(url, cookie_name, cookie_data);
}

BOOL InternetGetCookieA(const char* url, const char* cookie_name, char* cookie_data, DWORD* size) {
  system_dword length(size);
  const BOOL result = ::InternetGetCookieA(url, cookie_name, cookie_data, length.get());
  if (size != nullptr) *size = length.value;
  return result;
}

}  // namespace talmeric
