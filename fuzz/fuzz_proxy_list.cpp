// The proxy list of InternetOpenA (platform/linux/internet/proxy_list.cpp,
// parse_proxy_list), and InternetOpenA itself with it.
//
// Checked: a proxy it takes has a host name of letters, digits, ".", "-", "_" in lower
// case and a port from 1; the settings written back as a list ("http=host:port
// https=host:port") parse to the same; InternetOpenA opens a session exactly when the
// list parses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/linux/internet/ascii.h"
#include "platform/linux/internet/proxy_list.h"
#include "platform/wininet.h"

using namespace talmeric;

namespace {

void check_server(const internet::proxy_server& server) {
  fuzz::require(internet::ascii::is_host_name(server.host));
  fuzz::require(internet::ascii::lower(server.host) == server.host);
  fuzz::require(server.port >= 1);
}

std::string entry(const char* scheme, const internet::proxy_server& server) {
  return std::string(scheme) + "=" + server.host + ":" + std::to_string(server.port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  const std::optional<internet::proxy_settings> settings = internet::parse_proxy_list(list);

  // The list as InternetOpenA takes it: up to its first zero byte.
  const std::string c_list = list.substr(0, list.find('\0'));
  HINTERNET session = InternetOpenA("fuzz", INTERNET_OPEN_TYPE_PROXY, c_list.c_str(), "", 0);
  fuzz::require((session != nullptr) == internet::parse_proxy_list(c_list).has_value());
  if (session != nullptr) fuzz::require(InternetCloseHandle(session) == 1);

  if (!settings) return 0;
  std::string written;
  if (settings->http) {
    check_server(*settings->http);
    written += entry("http", *settings->http) + " ";
  }
  if (settings->https) {
    check_server(*settings->https);
    written += entry("https", *settings->https);
  }
  if (written.empty()) written = "ftp=other";  // only entries of other schemes
  const std::optional<internet::proxy_settings> again = internet::parse_proxy_list(written);
  fuzz::require(again.has_value());
  fuzz::require(again->http == settings->http && again->https == settings->https);
  return 0;
}
