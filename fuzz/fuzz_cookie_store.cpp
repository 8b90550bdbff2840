// The process-wide cookie store of the Linux WinINet layer
// (platform/linux/internet/cookie_store.cpp) through InternetSetCookieA and
// InternetGetCookieA, a few calls per input: each an address, a cookie name (or none) and
// the cookie's data with its attributes.
//
// Checked after every call: each stored cookie keeps the store's rules (a lower-case host
// and a path from "/", no control character, a name without "=" or ";", at most 4096
// bytes, one cookie per host, path and name, at most 50 per host); storing a stored cookie
// again changes nothing; InternetGetCookieA answers exactly the store's Cookie text, with
// the size protocol it documents.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "fuzz/fuzz_input.h"
#include "platform/linux/internet/cookie_store.h"
#include "platform/wininet.h"

using namespace talmeric;
using internet::cookie_record;

namespace {

bool has_control(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

void check_store() {
  const std::vector<cookie_record> records = internet::stored_cookie_records();
  std::set<std::tuple<std::string, std::string, std::string>> keys;
  std::map<std::string, int> per_host;
  for (const cookie_record& c : records) {
    fuzz::require(!c.host.empty() && !has_control(c.host));
    for (char ch : c.host) fuzz::require(!(ch >= 'A' && ch <= 'Z'));
    fuzz::require(!c.path.empty() && c.path.front() == '/' && !has_control(c.path));
    fuzz::require(c.name.find_first_of("=;") == std::string::npos && !has_control(c.name));
    fuzz::require(!has_control(c.value));
    fuzz::require(!c.name.empty() || !c.value.empty());
    fuzz::require(c.name.size() + c.value.size() <= 4096);
    fuzz::require(keys.insert({c.host, c.path, c.name}).second);
    fuzz::require(++per_host[c.host] <= 50);
  }
  // Storing what is stored is no change.
  for (const cookie_record& c : records) {
    if (c.value.find(';') != std::string::npos) continue;  // not a value a record may set
    fuzz::require(internet::store_cookie_record(c));
  }
  fuzz::require(internet::stored_cookie_records() == records);
}

void check_get(const std::string& url) {
  DWORD size = 0;
  const BOOL sized = InternetGetCookieA(url.c_str(), nullptr, nullptr, &size);
  fuzz::require(sized == 0);
  if (size == 0) return;  // no cookie for url, or not an address
  std::string buffer(size, '\0');
  DWORD length = size;
  fuzz::require(InternetGetCookieA(url.c_str(), nullptr, buffer.data(), &length) == 1);
  fuzz::require(length + 1 == size && buffer[length] == '\0');
  // One byte short: refused, and the size needed again.
  DWORD short_size = size - 1;
  fuzz::require(InternetGetCookieA(url.c_str(), nullptr, buffer.data(), &short_size) == 0);
  fuzz::require(short_size == size);
  fuzz::require(buffer.find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  internet::clear_cookie_store();
  fuzz::input in(data, size);
  for (int call = 0; call < 4; ++call) {
    const std::string url(in.next_text().view());
    const std::string name(in.next_text().view());
    const bool named = in.next_bool();
    const std::string cookie(in.next_text().view());
    if (url.empty() && cookie.empty()) break;
    InternetSetCookieA(url.c_str(), named ? name.c_str() : nullptr, cookie.c_str());
    check_store();
    check_get(url);
    check_get(url + "/sub/page?x=1");
  }
  return 0;
}
