// The exchange worker end to end: request record in, exact request bytes on a loopback
// server, result record out.
#include "net/http_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_conventions.h"
#include "platform/linux/internet/internet_test_seams.h"
#include "platform/wininet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/spawned_servers.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

using namespace std::string_literals;
using testing::http_response;
using testing::loopback_server;

// Unless a test changes them, a request is a GET without proxy, headers, body or cookies that may
// follow redirects.
struct request_values {
  std::string url;
  std::string verb = "GET";
  std::string proxy;
  std::string headers;
  std::string body;
  std::string cookies;
  bool redirects = true;
};

// The strings are stored with their full length, so zero bytes in a body survive. The redirect
// flag becomes the text 真 or 假 in item 7.
fetch_record record_of(const request_values& values) {
  fetch_record record;
  record.item(1) = byte_string(values.url);
  record.item(2) = byte_string(values.verb);
  record.item(3) = byte_string(values.proxy);
  record.item(4) = byte_string(values.headers);
  record.item(5) = byte_string(values.body);
  record.item(6) = byte_string(values.cookies);
  record.set_item_text(7, values.redirects ? "真"_gbk : "假"_gbk);
  return record;
}

// Runs the worker on this thread and reads its result record back.
fetch_record exchange(const request_values& values) {
  // The worker takes shared ownership of the channel; this pointer keeps it alive for reading the
  // result afterwards.
  auto channel = std::make_shared<fetch_channel>();
  EXPECT_TRUE(channel->write_record(record_of(values)));
  run_http_exchange(channel);
  std::optional<fetch_record> result = channel->read_record();
  EXPECT_TRUE(result.has_value());
  // A missing result has already been reported above; the empty record lets the test go on without
  // reading an empty optional.
  return result ? std::move(*result) : fetch_record();
}

std::string item(const fetch_record& record, int number) {
  return record.item(number).bytes();
}

// The items the worker passes through unchanged.
void expect_passed_through(const fetch_record& result, const request_values& values) {
  // Items 1, 2 and 6 change meaning between request and result, so just the other four can be
  // compared with what was sent.
  const fetch_record request = record_of(values);
  for (int number : {3, 4, 5, 7}) EXPECT_EQ(result.item(number), request.item(number)) << number;
}

// A failed exchange still writes a record: body, cookie text and headers are empty and the rest is
// as received. That differs from a worker that writes nothing.
void expect_failure_result(const fetch_record& result, const request_values& values) {
  EXPECT_EQ(item(result, 1), "");
  EXPECT_EQ(item(result, 2), "");
  EXPECT_EQ(item(result, 6), "");
  expect_passed_through(result, values);
}

// Returns a value, so it cannot use a fatal assertion; an empty string stands in when no request
// came, and the caller's comparison then fails as well.
std::string only_request(const loopback_server& server) {
  const std::vector<std::string> requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? std::string() : requests.front();
}

// Cookies, connection redirects and trusted certificates are shared beyond a single test, so they
// are cleared here. Cookies are cleared before the test too, because the expected request bytes
// depend on the store being empty.
class HttpExchange : public ::testing::Test {
 protected:
  void SetUp() override { clear_internet_cookies_for_tests(); }
  void TearDown() override {
    clear_internet_cookies_for_tests();
    clear_internet_connect_redirects_for_tests();
    set_internet_trusted_certificates_for_tests("");
  }
};

// Already ends in CRLF, unlike the bare user agent value below, which gets its line break here.
const std::string accept_line = DEFAULT_ACCEPT_LINE;
const std::string agent_line = std::string("User-Agent: ") + DEFAULT_USER_AGENT + "\r\n";

TEST_F(HttpExchange, PlainGetSendsTheDefaultLinesAndReturnsTheResponse) {
  loopback_server server(http_response("hello", "X-Server: 1\r\n"));
  request_values values;
  // The Referer line repeats this address in full, port and query included.
  values.url = server.url("/count/count.asp?id=35001&sx=1");
  const fetch_record result = exchange(values);

  EXPECT_EQ(only_request(server),
            "GET /count/count.asp?id=35001&sx=1 HTTP/1.1\r\nHost: " + server.host() + "\r\n" +
                agent_line + accept_line + "Referer: " + values.url +
                "\r\nAccept-Language: zh-cn\r\n\r\n");
  EXPECT_EQ(item(result, 1), "hello");
  EXPECT_EQ(item(result, 2), "");
  // Item 6 is the header text as the server sent it, with the blank line that ends it.
  EXPECT_EQ(item(result, 6),
            "HTTP/1.1 200 OK\r\nX-Server: 1\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
  expect_passed_through(result, values);
}

TEST_F(HttpExchange, HeaderBlockRules) {
  // A cookie in the store shows whether the request asked for stored cookies.
  struct case_row {
    const char* name;
    std::string verb;
    std::string headers;
    std::string body;
    std::string cookies;
    std::string expected;  // after the Host line; {url} is the request's URL
  };
  const std::string language = "Accept-Language: zh-cn\r\n";
  const std::string referer = "Referer: {url}\r\n";
  // Defaults are left out by searching the caller's block as text, not by parsing lines.
  // "Accept-Language: en" contains "Accept" and so drops both the Accept line and the default
  // language, and "REFERER" inside a value drops the Referer. The defaults are simply appended:
  // "X-A: 1" without CRLF runs into the Accept line. A User-Agent line with CRLF moves to the
  // front, but one without it at the very end stays where it is.
  const std::vector<case_row> cases = {
      {"a last line without CRLF is joined to the first default", "GET", "X-A: 1", "", "",
       agent_line + "X-A: 1" + accept_line + referer + language + "Cookie: stored=1\r\n\r\n"},
      {"Accept-Language counts as Accept", "GET", "Accept-Language: en\r\n", "", "",
       agent_line + "Accept-Language: en\r\n" + referer + "Cookie: stored=1\r\n\r\n"},
      {"referer in a value suppresses the Referer line", "GET", "X-Note: see REFERER\r\n", "", "",
       agent_line + "X-Note: see REFERER\r\n" + accept_line + language +
           "Cookie: stored=1\r\n\r\n"},
      {"RefererNo is removed and suppresses the Referer line", "GET", "RefererNo\r\nX-A: 1\r\n", "",
       "", agent_line + "X-A: 1\r\n" + accept_line + language + "Cookie: stored=1\r\n\r\n"},
      {"User-Agent taken from the block and sent once", "GET", "User-Agent: Tool/1.0\r\n", "", "",
       "User-Agent: Tool/1.0\r\n" + accept_line + referer + language + "Cookie: stored=1\r\n\r\n"},
      {"a User-Agent line at the very end", "GET", "X-A: 1\r\nUser-Agent: Tool", "", "",
       "X-A: 1\r\nUser-Agent: Tool" + accept_line + referer + language +
           "Cookie: stored=1\r\n\r\n"},
      {"cookie text: its line last, stored cookies not sent", "GET", "", "", "a=1",
       agent_line + accept_line + referer + language + "Cookie: a=1\r\n\r\n"},
      {"cookie text of spaces still asks for stored cookies", "GET", "", "", "   ",
       agent_line + accept_line + referer + language + "Cookie: stored=1\r\n\r\n"},
      {"POST body: Content-Type and Content-Length", "POST", "", "a=1&b", "",
       agent_line + accept_line + referer + language +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n"
           "Cookie: stored=1\r\n\r\na=1&b"},
      {"POST keeps the caller's Content-Length", "POST", "content-length: 5\r\n", "a=1&b", "c=3",
       agent_line + "content-length: 5\r\n" + accept_line + referer + language +
           "Content-Type: application/x-www-form-urlencoded\r\nCookie: c=3\r\n\r\na=1&b"},
      {"POST without a body gets no body lines", "POST", "", "", "",
       agent_line + accept_line + referer + language +
           "Cookie: stored=1\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const case_row& row : cases) {
    SCOPED_TRACE(row.name);
    // The request bytes include the stored cookies, so each row starts with exactly the one set
    // below.
    clear_internet_cookies_for_tests();
    ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "stored", "1"));
    // A new server per row keeps the request count at one, which only_request() expects.
    loopback_server server(http_response("ok"));
    request_values values;
    values.url = server.url("/page?q=1");
    values.verb = row.verb;
    values.headers = row.headers;
    values.body = row.body;
    values.cookies = row.cookies;
    const fetch_record result = exchange(values);
    EXPECT_EQ(item(result, 1), "ok");
    std::string expected = row.expected;
    // The port is known just after the server has started, so the table carries a five-character
    // placeholder for the address.
    if (const std::size_t at = expected.find("{url}"); at != std::string::npos) {
      expected.replace(at, 5, values.url);
    }
    // Compares the request byte for byte, so order, letter case and line ends of the headers all
    // count.
    EXPECT_EQ(only_request(server),
              row.verb + " /page?q=1 HTTP/1.1\r\nHost: " + server.host() + "\r\n" + expected);
    expect_passed_through(result, values);
  }
}

TEST_F(HttpExchange, SetCookieLinesAreHarvestedAndStored) {
  loopback_server server([](const std::string& request) {
    if (request.find(" /set ") != std::string::npos) {
      return http_response("set",
                           "Set-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nSet-Cookie: flag\r\n");
    }
    return http_response("plain");
  });
  request_values values;
  values.url = server.url("/set");
  values.redirects = false;
  const fetch_record result = exchange(values);
  EXPECT_EQ(item(result, 1), "set");
  // The first line gives "a=1;", and the two lines without a semicolon give a lone ";" each. All
  // three cookies are stored nevertheless, as the next request shows.
  EXPECT_EQ(item(result, 2), "a=1;;;");

  values.url = server.url("/later");
  const fetch_record later = exchange(values);
  EXPECT_EQ(item(later, 2), "") << "no Set-Cookie line, no cookie text";
  // "Set-Cookie: flag" was stored under an empty name, so it goes back as "flag" without an equals
  // sign.
  EXPECT_NE(server.requests().back().find("\r\nCookie: a=1; b=2; flag\r\n"), std::string::npos)
      << server.requests().back();

  values.cookies = "mine=9";
  // The result is not needed here; what matters is the request the server recorded.
  exchange(values);
  EXPECT_NE(server.requests().back().find("\r\nCookie: mine=9\r\n\r\n"), std::string::npos)
      << "a request with its own cookie text carries no stored cookie";
}

TEST_F(HttpExchange, CookiesSetDuringARequestWithoutStoredCookiesAreStillKept) {
  loopback_server server(http_response("", "Set-Cookie: kept=1; path=/\r\n"));
  request_values values;
  values.url = server.url("/");
  values.cookies = "a=1";  // INTERNET_FLAG_NO_COOKIES: the harvest stores it
  EXPECT_EQ(item(exchange(values), 2), "kept=1;");
  char buffer[64];
  // The size goes in as the capacity of the buffer and comes back as the length of the cookie
  // text.
  DWORD size = sizeof buffer;
  ASSERT_TRUE(InternetGetCookieA("http://127.0.0.1/", nullptr, buffer, &size));
  EXPECT_EQ(std::string(buffer, size), "kept=1");
}

TEST_F(HttpExchange, RedirectsFollowedOnlyWhenAllowed) {
  loopback_server server([](const std::string& request) {
    if (request.find(" /old ") != std::string::npos) {
      return http_response("moved", "Location: /new\r\nSet-Cookie: r=1; path=/\r\n", "302 Found");
    }
    return http_response("new page");
  });
  request_values values;
  values.url = server.url("/old");
  // The cookie r=1 arrives with the 302 answer and is missing from this result, whose headers and
  // cookie text come from the second response.
  const fetch_record followed = exchange(values);
  EXPECT_EQ(item(followed, 1), "new page");
  EXPECT_TRUE(item(followed, 6).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(item(followed, 2), "") << "cookies are harvested from the final response only";

  // Without redirects the 302 itself is the final response, so its body, headers and cookie are
  // returned.
  values.redirects = false;
  const fetch_record stopped = exchange(values);
  EXPECT_EQ(item(stopped, 1), "moved");
  EXPECT_TRUE(item(stopped, 6).starts_with("HTTP/1.1 302 Found\r\nLocation: /new\r\n"));
  EXPECT_EQ(item(stopped, 2), "r=1;");
}

TEST_F(HttpExchange, CookiesOfARedirectedResponseBelongToItsHost) {
  loopback_server second(http_response("second", "Set-Cookie: b=2; path=/\r\n"));
  loopback_server first(http_response("", "Location: http://hostb/final\r\n", "302 Found"));
  // Connections to the two made-up hosts on port 80 go to the local servers, so the names need not
  // resolve and the request still carries them in its Host line.
  add_internet_connect_redirect_for_tests("hosta", 80, first.port());
  add_internet_connect_redirect_for_tests("hostb", 80, second.port());
  request_values values;
  values.url = "http://hosta/start";
  values.cookies = "a=1";  // no automatic cookie storing: only the harvest stores
  const fetch_record result = exchange(values);
  EXPECT_EQ(item(result, 1), "second");
  EXPECT_EQ(item(result, 2), "b=2;");
  EXPECT_TRUE(only_request(second).starts_with("GET /final HTTP/1.1\r\nHost: hostb\r\n"));

  char buffer[64];
  DWORD size = sizeof buffer;
  // The cookie has to be filed under the host that sent it. Using the address of the request would
  // have stored it for hosta.
  EXPECT_FALSE(InternetGetCookieA("http://hosta/", nullptr, buffer, &size));
  // The failed call may have changed the size, so the full capacity is given again.
  size = sizeof buffer;
  ASSERT_TRUE(InternetGetCookieA("http://hostb/", nullptr, buffer, &size));
  EXPECT_EQ(std::string(buffer, size), "b=2");
}

TEST_F(HttpExchange, BodiesOfEveryShape) {
  struct case_row {
    const char* name;
    std::string response;
    std::string body;
  };
  // The chunk announces four bytes, one of them zero, and the s suffix keeps that byte in the
  // literal. In the last row the server promises 50 bytes and closes after four; the four are
  // returned together with the headers, not treated as a failure.
  const std::vector<case_row> cases = {
      {"several reads", http_response(std::string(5000, 'x')), std::string(5000, 'x')},
      {"chunked, zero bytes kept",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab\0c\r\n0\r\n\r\n"s, "ab\0c"s},
      {"closed mid-body: what came so far", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart",
       "part"},
  };
  for (const case_row& row : cases) {
    SCOPED_TRACE(row.name);
    loopback_server server(row.response);
    request_values values;
    values.url = server.url("/");
    const fetch_record result = exchange(values);
    EXPECT_EQ(item(result, 1), row.body);
    EXPECT_TRUE(item(result, 6).starts_with("HTTP/1.1 200 OK\r\n"));
  }
}

TEST_F(HttpExchange, A64MiBBodyArrivesWhole) {
  std::string body(64 << 20, '\0');
  // The marks stand 4093 bytes apart, a prime, so they fall at shifting places within blocks of a
  // power-of-two size. A lost, repeated or swapped block would therefore show in the comparison.
  for (std::size_t i = 0; i < body.size(); i += 4093) body[i] = static_cast<char>('a' + i % 26);
  loopback_server server(http_response(body));
  request_values values;
  values.url = server.url("/large");
  const fetch_record result = exchange(values);
  ASSERT_EQ(result.item(1).size(), body.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 64 MiB.
  EXPECT_TRUE(result.item(1).bytes() == body);
}

TEST_F(HttpExchange, HeadersLongerThanTheBufferGiveEmptyHeaderText) {
  // One header line of more than 2100 characters is enough to exceed the worker's header buffer.
  const std::string long_header = "X-Long: " + std::string(2100, 'h') + "\r\n";
  loopback_server server(http_response("body", long_header + "Set-Cookie: a=1\r\n"));
  request_values values;
  values.url = server.url("/");
  const fetch_record result = exchange(values);
  EXPECT_EQ(item(result, 1), "body");
  EXPECT_EQ(item(result, 6), "");
  // Cookies are harvested from the header text; with that text empty, the Set-Cookie line yields
  // nothing, while the body still arrives.
  EXPECT_EQ(item(result, 2), "");
}

TEST_F(HttpExchange, FailureResults) {
  loopback_server malformed("HTTP/1.1 two hundred\r\nContent-Length: 2\r\n\r\nno");
  struct case_row {
    const char* name;
    request_values values;
  };
  request_values refused;
  refused.url = "http://127.0.0.1:" + std::to_string(testing::refused_loopback_port()) + "/";
  request_values unresolvable;
  // The .invalid domain is reserved and does not resolve.
  unresolvable.url = "http://no-such-host.invalid/";
  request_values bad_port;
  // 70000 lies above 65535, the highest port number.
  bad_port.url = "http://127.0.0.1:70000/";
  request_values bad_proxy;
  bad_proxy.url = malformed.url("/");
  bad_proxy.proxy = "not a proxy";
  request_values bad_status;
  bad_status.url = malformed.url("/");
  request_values other_verb;
  other_verb.url = malformed.url("/");
  other_verb.verb = "PUT";
  request_values with_items;
  with_items.url = "http://127.0.0.1:" + std::to_string(testing::refused_loopback_port()) + "/";
  with_items.verb = "POST";
  with_items.headers = "X-A: 1\r\n";
  // The length keeps the zero byte and what follows it, so the check also covers a body that would
  // be cut if handled as text.
  with_items.body = std::string("b\0dy", 4);
  with_items.cookies = "c=1";
  with_items.redirects = false;
  const std::vector<case_row> cases = {
      {"port refused", refused},
      {"host does not resolve", unresolvable},
      {"port out of range", bad_port},
      {"proxy text that is no proxy", bad_proxy},
      {"malformed status line", bad_status},
      {"a verb other than GET and POST is not sent", other_verb},
      {"every other item as received", with_items},
  };
  // However early or late the exchange fails, the result has the same shape, and the request's
  // other items come back untouched.
  for (const case_row& row : cases) {
    SCOPED_TRACE(row.name);
    expect_failure_result(exchange(row.values), row.values);
  }
}

TEST_F(HttpExchange, WorkersOnSeveralThreadsAtOnce) {
  loopback_server server([](const std::string& request) {
    // Skips the blank and the slash: in "GET /w3 HTTP/1.1" the first blank is at 3, so the name
    // starts at 5 and ends before the blank at 7, which gives "w3".
    const std::size_t start = request.find(' ') + 2;
    const std::string name = request.substr(start, request.find(' ', start) - start);
    return http_response("page " + name, "Set-Cookie: " + name + "=1; path=/\r\n");
  });
  constexpr int workers = 6;
  std::vector<std::shared_ptr<fetch_channel>> channels;
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    request_values values;
    values.url = server.url("/w" + std::to_string(i));
    channels.push_back(std::make_shared<fetch_channel>());
    ASSERT_TRUE(channels.back()->write_record(record_of(values)));
    // The lambda holds its own copy of the shared pointer, so growing the vector while threads run
    // does not affect it.
    threads.emplace_back([channel = channels.back()] { run_http_exchange(channel); });
  }
  // The channels are read after every worker has ended, so no reading can meet a write in
  // progress.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < workers; ++i) {
    const std::optional<fetch_record> result = channels[i]->read_record();
    ASSERT_TRUE(result);
    const std::string name = "w" + std::to_string(i);
    EXPECT_EQ(item(*result, 1), "page " + name);
    EXPECT_EQ(item(*result, 2), name + "=1;");
  }
  char buffer[256];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(InternetGetCookieA("http://127.0.0.1/", nullptr, buffer, &size));
  // The cookies w0=1 to w5=1 contain one equals sign each, so six signs mean that no worker's
  // cookie was lost in the shared store.
  EXPECT_EQ(std::count(buffer, buffer + size, '='), workers);
}

TEST_F(HttpExchange, UnreadableRequestWritesNothing) {
  auto channel = std::make_shared<fetch_channel>();
  // The first length claims five bytes but three follow, so no request can be read and the stream
  // has to stay exactly as it was.
  channel->replace_stream_bytes(std::string("\x05\0\0\0abc", 7));
  run_http_exchange(channel);
  EXPECT_EQ(channel->stream_bytes(), std::string("\x05\0\0\0abc", 7));
  // A null channel has to be accepted: the call simply returns.
  run_http_exchange(nullptr);
}

TEST_F(HttpExchange, ProxyTextGoesThroughTheProxy) {
  if (!testing::program_available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  testing::tinyproxy_server proxy;
  ASSERT_TRUE(proxy.start());
  loopback_server server(http_response("proxied"));
  request_values values;
  values.url = server.url("/p");
  // The proxy is given as plain host and port text without a scheme.
  values.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  const fetch_record result = exchange(values);
  EXPECT_EQ(item(result, 1), "proxied");
  const std::string request = only_request(server);
  EXPECT_TRUE(request.starts_with("GET /p HTTP/1.1\r\n")) << request;
  // The proxy leaves its name in what it forwards, which proves that the request did not reach the
  // server directly.
  EXPECT_NE(request.find("tinyproxy"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nAccept-Language: zh-cn\r\n"), std::string::npos) << request;
  expect_passed_through(result, values);
}

// Starts a TLS server with a fresh self-signed certificate and leads port 443 of the loopback
// address to it. The certificate is not trusted until a test says so.
class HttpExchangeTls : public HttpExchange {
 protected:
  void SetUp() override {
    HttpExchange::SetUp();
    if (!testing::program_available("openssl")) GTEST_SKIP() << "openssl is not installed";
    // The certificate names the IP address because the tests connect by address, not by host name.
    ASSERT_TRUE(testing::make_self_signed_certificate(certificate(), folder_.file("key.pem"),
                                                      "IP:127.0.0.1"));
    ASSERT_TRUE(server_.start(certificate(), folder_.file("key.pem")));
    // Port 443 of 127.0.0.1 is the test server.
    add_internet_connect_redirect_for_tests("127.0.0.1", 443, server_.port());
  }
  std::string certificate() const { return folder_.file("cert.pem"); }

  // Declared before the server, so it is destroyed after it and the certificate files outlast the
  // process that uses them.
  testing::temporary_folder folder_;
  testing::tls_server server_;
};

TEST_F(HttpExchangeTls, UntrustedCertificateGivesTheFailureResult) {
  request_values values;
  // The trusted certificates were not set here, so the self-signed one is refused and neither body
  // nor headers come back.
  values.url = "https://127.0.0.1/";
  const fetch_record result = exchange(values);
  EXPECT_EQ(item(result, 1), "");
  EXPECT_EQ(item(result, 6), "");
}

TEST_F(HttpExchangeTls, HttpsAnywhereInTheAddressMeansTlsOnPort443) {
  set_internet_trusted_certificates_for_tests(certificate());
  loopback_server plain(http_response("plain http"));
  request_values values;
  values.url = plain.url("/go?to=HTTPS://elsewhere/");
  const fetch_record result = exchange(values);
  // The page comes from the TLS test server, which names itself in its body; the plain server must
  // not have seen a request.
  EXPECT_NE(item(result, 1).find("s_server"), std::string::npos) << item(result, 1);
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace talmeric
