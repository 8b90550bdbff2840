// WinINet through the layer, against loopback servers: a request and its answer, the
// header text, the process-wide cookie store in both directions, and the request flags.
#include <gtest/gtest.h>

#include <string>

#include "platform/wininet.h"
#include "tests/support/loopback_server.h"

namespace talmeric {
namespace {

using testing::http_response;
using testing::loopback_server;

// The defaults describe a request that got no answer: not sent, with empty body and headers.
struct exchange {
  BOOL sent = FALSE;
  std::string body;
  std::string headers;
};

// Makes one GET from start to finish with a session of its own, so nothing but process-wide state,
// such as cookies, carries over from one call to the next. The flags are added to
// INTERNET_FLAG_RELOAD, which makes the answer come from the server and not from a cache.
exchange get(const loopback_server& server, const char* path, DWORD flags = 0,
             const std::string& extra = "") {
  exchange result;
  HINTERNET session =
      InternetOpenA("talmeric-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", server.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", path, "HTTP/1.1", nullptr, nullptr,
                                       INTERNET_FLAG_RELOAD | flags, 0);
  result.sent =
      HttpSendRequestA(request, extra.c_str(), static_cast<DWORD>(extra.size()), nullptr, 0);
  char buffer[512];
  DWORD read = 0;
  // A successful read of 0 bytes marks the end of the body, so both that and a failure end the
  // loop; a body over 512 bytes takes several rounds.
  while (InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0) {
    result.body.append(buffer, read);
  }
  DWORD length = 0;
  // The first query has no buffer and only fetches the size needed; the second fills a string of
  // that size.
  HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length, nullptr);
  std::string headers(length + 1, '\0');
  if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr)) {
    // After a successful query, length counts the text without its terminator, so this cuts off
    // the spare null characters.
    headers.resize(length);
    result.headers = headers;
  }
  // Closed in reverse order of opening, each handle before the one it was made from.
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return result;
}

TEST(Win32Internet, ARequestBringsBackTheBodyAndTheHeaderText) {
  loopback_server server(http_response("hello", "X-Test: 1\r\n"));
  const exchange got = get(server, "/page?a=1", 0, "X-Asked: yes\r\n");
  ASSERT_TRUE(got.sent);
  EXPECT_EQ(got.body, "hello");
  EXPECT_EQ(got.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got.headers;
  EXPECT_NE(got.headers.find("X-Test: 1\r\n"), std::string::npos) << got.headers;
  ASSERT_TRUE(server.wait_for_requests(1));
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("GET /page?a=1 HTTP/1.1\r\n", 0), 0u) << request;
  // The agent name is the one given to InternetOpenA, while X-Asked comes from the extra header
  // text of this request.
  EXPECT_NE(request.find("\r\nUser-Agent: talmeric-test\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nX-Asked: yes\r\n"), std::string::npos) << request;
}

TEST(Win32Internet, CookiesSetByAServerOrTheProgramGoBackUnlessTheRequestSaysNo) {
  loopback_server server(http_response("ok", "Set-Cookie: seen=1; path=/\r\n"));
  // The answer's Set-Cookie puts "seen" in the store; the second request, in a new session, can
  // have it only from there.
  ASSERT_TRUE(get(server, "/first").sent);
  const std::string url = server.url("/");
  ASSERT_TRUE(InternetSetCookieA(url.c_str(), "given", "2; path=/"));
  ASSERT_TRUE(get(server, "/second").sent);
  ASSERT_TRUE(get(server, "/third", INTERNET_FLAG_NO_COOKIES).sent);
  ASSERT_TRUE(server.wait_for_requests(3));
  // Requests are numbered from 0 in order of arrival, so [1] is "/second" and [2] is "/third".
  const std::string second = server.requests()[1];
  EXPECT_NE(second.find("seen=1"), std::string::npos) << second;
  EXPECT_NE(second.find("given=2"), std::string::npos) << second;
  EXPECT_EQ(server.requests()[2].find("Cookie:"), std::string::npos) << server.requests()[2];

  char cookies[256];
  DWORD size = sizeof cookies;
  ASSERT_TRUE(InternetGetCookieA(url.c_str(), nullptr, cookies, &size));
  EXPECT_NE(std::string(cookies).find("given=2"), std::string::npos) << cookies;
}

TEST(Win32Internet, ALineBreakInTheObjectNameStaysInTheRequestLine) {
  loopback_server server(http_response("ok"));
  // The path carries a header line, a blank line and the start of another request.
  // Percent-encoding keeps it all in one request line: a carriage return becomes %0D, a line feed
  // %0A and a space %20, while the colon stays.
  ASSERT_TRUE(get(server, "/a\r\nX-Injected: 1\r\n\r\nGET /b").sent);
  ASSERT_TRUE(server.wait_for_requests(1));
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.find("\r\nX-Injected"), std::string::npos) << request;
  EXPECT_EQ(request.rfind("GET /a%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/b HTTP/1.1\r\n", 0), 0u)
      << request;
}

TEST(Win32Internet, ARefusedConnectionIsNoAnswer) {
  const std::uint16_t port = testing::refused_loopback_port();
  HINTERNET session = InternetOpenA("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection =
      InternetConnectA(session, "127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request =
      HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
  // Opening the handles does not contact the server; the refusal shows only when the request is
  // sent.
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
}

}  // namespace
}  // namespace talmeric
