// The WinINet stand-in against loopback servers: the exact request bytes, responses,
// redirects, cookies, proxies and TLS.
#include "platform/wininet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/internet/body_store.h"
#include "platform/linux/internet/header_block.h"
#include "platform/linux/internet/http_transfer.h"
#include "platform/linux/internet/internet_test_seams.h"
#include "platform/linux/internet/proxy_list.h"
#include "tests/support/loopback_server.h"
#include "tests/support/spawned_servers.h"

namespace talmeric {
namespace {

using testing::http_response;
using testing::loopback_server;

// Everything perform needs for one request. The defaults describe a direct GET of "/" on the
// loopback address; the port has to be filled in, which to() does for a given server, because 0
// stands for the service's default port.
struct request_options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::string path = "/";
  std::string verb = "GET";
  std::string headers;
  std::string body;
  DWORD flags = 0;
  std::string agent = "Agent/1.0";
  DWORD access = INTERNET_OPEN_TYPE_DIRECT;
  // Passed to InternetOpenA whatever the access type is, so a test that wants the proxy must also
  // set access to INTERNET_OPEN_TYPE_PROXY.
  std::string proxy;
  // Not owned: the array must end with a null pointer and outlive the call to perform.
  const char** accept_types = nullptr;
  std::optional<DWORD> receive_timeout;  // absent: the layer's default
};

// What perform saw at each stage. The fields keep their false or empty defaults when a stage was
// not reached, so a test can tell a refused open from a failed send and a failed send from a body
// that was cut short.
struct outcome {
  bool opened = false;  // every handle was opened
  bool sent = false;
  std::string body;
  bool last_read_ok = false;  // the read that gave a count of 0 succeeded
  bool headers_ok = false;
  std::string headers;
};

// One request through the whole call sequence the exchange worker uses.
outcome perform(const request_options& options) {
  // Each handle is opened only when the one before it exists. A refusal at any level therefore
  // leaves opened false and skips the send, the reads and the header query.
  outcome result;
  HINTERNET root =
      InternetOpenA(options.agent.c_str(), options.access, options.proxy.c_str(), "", 0);
  // Set on the session before the connection and the request are opened from it, so that both are
  // created under the new limit.
  if (root && options.receive_timeout) {
    DWORD limit = *options.receive_timeout;
    EXPECT_TRUE(InternetSetOptionA(root, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit));
  }
  HINTERNET connection = root ? InternetConnectA(root, options.host.c_str(), options.port, "", "",
                                                 INTERNET_SERVICE_HTTP, 0, 0)
                              : nullptr;
  HINTERNET request = connection
                          ? HttpOpenRequestA(connection, options.verb.c_str(), options.path.c_str(),
                                             "HTTP/1.1", "", options.accept_types, options.flags, 0)
                          : nullptr;
  result.opened = request != nullptr;
  if (request) {
    result.sent = HttpSendRequestA(request, options.headers.c_str(),
                                   static_cast<DWORD>(options.headers.size()),
                                   options.body.empty() ? nullptr : options.body.data(),
                                   static_cast<DWORD>(options.body.size())) != 0;
    // Runs even when the send failed, which lets tests check that reading fails then too. A count
    // of 0 ends the loop in either case; the return value of that last read separates a finished
    // body (true) from a broken one (false).
    for (;;) {
      char buffer[2048];
      DWORD count = 0;
      const BOOL ok = InternetReadFile(request, buffer, sizeof buffer, &count);
      if (count == 0) {
        result.last_read_ok = ok != 0;
        break;
      }
      result.body.append(buffer, count);
    }
    // length goes in as the capacity and comes back as the number of bytes written without the
    // closing zero, so it cuts the padding off. A header block that does not fit in 64 KiB would
    // leave headers_ok false.
    std::string buffer(65536, ' ');
    DWORD length = static_cast<DWORD>(buffer.size());
    result.headers_ok =
        HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr) != 0;
    if (result.headers_ok) result.headers = buffer.substr(0, length);
  }
  // Closed in the reverse order of opening, so that no handle outlives the one it was opened from.
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  if (root) InternetCloseHandle(root);
  return result;
}

request_options to(const loopback_server& server, const std::string& path = "/") {
  request_options options;
  options.port = server.port();
  options.path = path;
  return options;
}

// EXPECT_EQ does not stop the test, so an empty request list must be handled here: front() on an
// empty vector is undefined. The empty string then fails the caller's comparison as well.
std::string only_request(const loopback_server& server) {
  const std::vector<std::string> requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? std::string() : requests.front();
}

// The cookie store and the connect redirects outlive a single session handle, so one test could
// change the request bytes that the next one compares. Cookies are cleared before and after each
// test, redirects after it.
class WinInet : public ::testing::Test {
 protected:
  void SetUp() override { clear_internet_cookies_for_tests(); }
  void TearDown() override {
    clear_internet_cookies_for_tests();
    clear_internet_connect_redirects_for_tests();
  }
};

TEST_F(WinInet, PortZeroIsTheDefaultPortAndTheFinalAddressIsKnown) {
  loopback_server server([](const std::string& request) {
    if (request.starts_with("GET /a "))
      return http_response("", "Location: /b?x=1\r\n", "302 Found");
    return http_response("b");
  });
  // Sends connections for hosta, port 80, to the loopback server. The test can thus use the real
  // default port without having to listen on it.
  add_internet_connect_redirect_for_tests("hosta", 80, server.port());
  HINTERNET root = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  // Port 0 with the HTTP service means 80. The mixed-case name must still match the redirect
  // registered in lower case.
  HINTERNET connection = InternetConnectA(root, "HostA", 0, "", "", INTERNET_SERVICE_HTTP, 0, 0);
  // A null verb means GET, as the request line compared below shows.
  HINTERNET request = HttpOpenRequestA(connection, nullptr, "/a", nullptr, "", nullptr, 0, 0);
  char url[64];
  DWORD length = sizeof url;
  EXPECT_FALSE(InternetQueryOptionA(request, INTERNET_OPTION_URL, url, &length)) << "not sent";
  // The length 8 covers exactly "X-A: 1" and its CRLF. The text after it lies outside the given
  // length and must not be sent.
  ASSERT_TRUE(HttpSendRequestA(request, "X-A: 1\r\nignored", 8, nullptr, 0));
  // length is both input and output, so the capacity has to be restored after the earlier failed
  // query.
  length = sizeof url;
  ASSERT_TRUE(InternetQueryOptionA(request, INTERNET_OPTION_URL, url, &length));
  // The address after the redirect, not the one requested: the relative Location is resolved
  // against the host, which appears in lower case and without the default port.
  EXPECT_EQ(std::string(url, length), "http://hosta/b?x=1");
  EXPECT_EQ(server.requests().at(0),
            "GET /a HTTP/1.1\r\nHost: hosta\r\nUser-Agent: a\r\nX-A: 1\r\n\r\n");
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(root);
}

TEST_F(WinInet, SendsTheRequestAsGiven) {
  // One request and the exact bytes expected for it. The request line and the Host line are the
  // same for all rows apart from the verb, so a row lists only what follows them.
  struct case_row {
    const char* name;
    std::string verb;
    std::string headers;
    std::string body;
    std::string expected_after_host;  // request bytes after the Host line
  };
  // The block is split at CRLF only. A line without a colon or without a name is dropped, and so
  // is Host, which comes from the connection. A lone CR or LF becomes a space: "X-A: 1", LF,
  // "X-Evil: 2" stays the single header "X-A: 1 X-Evil: 2" and cannot start a second one. The last
  // line counts even without its CRLF, as in the User-Agent row.
  const std::vector<case_row> cases = {
      {"plain GET: agent, no Accept of its own", "GET", "", "", "User-Agent: Agent/1.0\r\n\r\n"},
      {"block lines in order, after the agent", "GET", "X-A: 1\r\nAccept: text/plain\r\n", "",
       "User-Agent: Agent/1.0\r\nX-A: 1\r\nAccept: text/plain\r\n\r\n"},
      {"the block's User-Agent replaces the agent", "GET", "User-Agent: Tool/2\r\nX-B: 2", "",
       "User-Agent: Tool/2\r\nX-B: 2\r\n\r\n"},
      {"empty lines, malformed lines and Host are dropped", "GET",
       "\r\nX-A: 1\r\nrefererno\r\nHost: elsewhere\r\n\r\n: no name\r\nX-B: 2\r\n\r\n", "",
       "User-Agent: Agent/1.0\r\nX-A: 1\r\nX-B: 2\r\n\r\n"},
      {"a bare line break stays inside its line", "GET", "X-A: 1\nX-Evil: 2\r\nX-B: 3\rX\r\n", "",
       "User-Agent: Agent/1.0\r\nX-A: 1 X-Evil: 2\r\nX-B: 3 X\r\n\r\n"},
      {"a value of spaces is sent empty", "GET", "Cookie:    \r\n", "",
       "User-Agent: Agent/1.0\r\nCookie:\r\n\r\n"},
      {"POST with a body: its length, nothing else added", "POST", "X-A: 1\r\n", "a=1&b",
       "User-Agent: Agent/1.0\r\nX-A: 1\r\nContent-Length: 5\r\n\r\na=1&b"},
      {"POST keeps the block's Content-Type and Content-Length", "POST",
       "Content-Type: text/plain\r\nContent-Length: 5\r\n", "hello",
       "User-Agent: Agent/1.0\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"},
      {"POST without a body", "POST", "", "", "User-Agent: Agent/1.0\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const case_row& row : cases) {
    SCOPED_TRACE(row.name);
    // A new server for each row, because only_request expects to find exactly one request.
    loopback_server server(http_response("ok"));
    // The target already holds an escape. %41 must arrive as written, neither decoded to "A" nor
    // escaped again to %2541.
    request_options options = to(server, "/p/q?x=1&y=%41");
    options.verb = row.verb;
    options.headers = row.headers;
    options.body = row.body;
    const outcome result = perform(options);
    EXPECT_TRUE(result.sent);
    EXPECT_EQ(result.body, "ok");
    EXPECT_EQ(only_request(server), row.verb + " /p/q?x=1&y=%41 HTTP/1.1\r\nHost: " +
                                        server.host() + "\r\n" + row.expected_after_host);
  }
}

TEST_F(WinInet, AcceptTypesBecomeOneLineAndTheTargetIsSentSafely) {
  loopback_server server(http_response("ok"));
  const char* types[] = {"text/html", "*/*", nullptr};
  // The target holds a space, a line break and a fragment. Space, CR and LF are sent as %20, %0D
  // and %0A, so the text after the break stays within the request line, and everything from "#" on
  // is cut off.
  request_options options = to(server, "/a b\r\nX: 1#fragment");
  options.accept_types = types;
  // An empty agent means no User-Agent line at all, not an empty one.
  options.agent = "";
  ASSERT_TRUE(perform(options).sent);
  EXPECT_EQ(only_request(server), "GET /a%20b%0D%0AX:%201 HTTP/1.1\r\nHost: " + server.host() +
                                      "\r\nAccept: text/html, */*\r\n\r\n");
}

TEST_F(WinInet, NoExpectHeaderForALargeBody) {
  loopback_server server(http_response("ok"));
  request_options options = to(server);
  options.verb = "POST";
  // 3 << 20 is 3145728 bytes. HTTP clients may announce a body of this size with "Expect:
  // 100-continue" and wait for the server's go-ahead, which would change the request bytes.
  options.body = std::string(3 << 20, 'x');
  ASSERT_TRUE(perform(options).sent);
  const std::string request = only_request(server);
  EXPECT_EQ(request.find("Expect"), std::string::npos);
  EXPECT_NE(request.find("Content-Length: 3145728\r\n"), std::string::npos);
  // The 4 is the length of the two CRLFs that end the headers, so what remains is the body as the
  // server received it.
  EXPECT_EQ(request.size() - request.find("\r\n\r\n") - 4, options.body.size());
}

TEST_F(WinInet, RawHeadersEndEveryLineAndCloseWithAnEmptyLine) {
  // The status line ends in a bare LF. It is accepted, and the header query returns it with CRLF
  // like the other lines.
  loopback_server server("HTTP/1.1 200 OK\nX-Bare: lf\r\nContent-Length: 2\r\n\r\nhi");
  const outcome result = perform(to(server));
  ASSERT_TRUE(result.headers_ok);
  EXPECT_EQ(result.headers, "HTTP/1.1 200 OK\r\nX-Bare: lf\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(result.body, "hi");
  EXPECT_TRUE(result.last_read_ok);
}

TEST_F(WinInet, HeaderQueryFailsWhenTheBufferIsTooSmall) {
  const std::string raw = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  loopback_server server(raw);
  HINTERNET root = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  HINTERNET connection =
      InternetConnectA(root, "127.0.0.1", server.port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", "", nullptr, 0, 0);
  ASSERT_NE(request, nullptr);

  // The text is 38 bytes long and a query also needs room for a closing zero. A capacity of 38
  // therefore fails and reports 39, while a capacity of 39 succeeds and reports 38.
  std::string buffer(raw.size(), '#');
  DWORD length = static_cast<DWORD>(buffer.size());
  EXPECT_FALSE(
      HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr))
      << "no response yet";
  ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));

  EXPECT_FALSE(
      HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr))
      << "the zero byte does not fit";
  EXPECT_EQ(length, raw.size() + 1);
  // A failed query writes nothing, not even the part that would fit.
  EXPECT_EQ(buffer, std::string(raw.size(), '#'));

  buffer.assign(raw.size() + 1, '#');
  length = static_cast<DWORD>(buffer.size());
  EXPECT_TRUE(
      HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr));
  EXPECT_EQ(length, raw.size());
  // Adding the zero byte makes the expected string 39 bytes long, so the terminator is compared
  // too.
  EXPECT_EQ(buffer, raw + '\0');
  // Of the information levels tried here only the raw header block is served; a query for the
  // status code fails even after a complete response.
  EXPECT_FALSE(HttpQueryInfoA(request, 19 /* status code */, buffer.data(), &length, nullptr));

  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_FALSE(InternetCloseHandle(request)) << "a closed handle is refused";
  DWORD count = 7;
  char byte = 0;
  EXPECT_FALSE(InternetReadFile(request, &byte, 1, &count));
  // A refused read still sets the count to 0. A caller that looks only at the count then stops,
  // where the old 7 would make it use bytes that were not read.
  EXPECT_EQ(count, 0u);
  // A value that was not issued as a handle must be recognised by looking it up, since following
  // it as a pointer would crash.
  EXPECT_FALSE(InternetReadFile(reinterpret_cast<HINTERNET>(0x5eed), &byte, 1, &count));
  EXPECT_EQ(InternetConnectA(request, "127.0.0.1", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0),
            nullptr)
      << "a handle of the wrong kind";
  InternetCloseHandle(connection);
  InternetCloseHandle(root);
}

TEST_F(WinInet, BodiesArriveWholeOrAsFarAsTheyCame) {
  struct case_row {
    const char* name;
    std::string response;
    std::string body;
    // Expected result of the read that ends the loop in perform: false when the connection closed
    // before the announced length had arrived.
    bool complete;
  };
  // The first body needs reads of 2048, 2048 and 904 bytes. The chunked one arrives with its
  // framing removed. In the cut one, 10 of 100 announced bytes come: the send succeeds and the 10
  // bytes are delivered, but the last read fails. Without a length the close is the regular end,
  // so that body counts as complete.
  const std::vector<case_row> cases = {
      {"body longer than one read", http_response(std::string(5000, 'b')), std::string(5000, 'b'),
       true},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "abcde", true},
      {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part", "first part",
       false},
      {"no length: until the server closes", "HTTP/1.1 200 OK\r\n\r\nto the end", "to the end",
       true},
  };
  for (const case_row& row : cases) {
    SCOPED_TRACE(row.name);
    loopback_server server(row.response);
    const outcome result = perform(to(server));
    EXPECT_TRUE(result.sent);
    EXPECT_EQ(result.body, row.body);
    EXPECT_EQ(result.last_read_ok, row.complete);
    EXPECT_TRUE(result.headers_ok);
  }
}

TEST_F(WinInet, ABodyIsHeldAsItArrivesNotAsItIsAnnounced) {
  // One byte, then the server closes, though the headers announce 256 MiB.
  loopback_server server("HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\nx");
  // Calls the transfer directly, since the memory held by the body cannot be seen through the
  // WinINet handles.
  internet::transfer_request request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.target = "/";
  request.verb = "GET";
  const internet::transfer_result result = internet::perform_transfer(request);
  EXPECT_TRUE(result.sent);
  EXPECT_FALSE(result.body_complete);
  EXPECT_EQ(result.body.size(), 1u);
  // One byte arrived, so at most one chunk may be reserved. Reserving by Content-Length would let
  // a server claim 256 MiB of memory with a single header.
  EXPECT_LE(result.body.reserved_bytes(), internet::body_store::chunk_size);
}

TEST_F(WinInet, ReadingTheBodyHandsItsMemoryBack) {
  // Three full chunks and a partial one, so reading has to cross chunk borders and end inside a
  // chunk.
  const std::string body(3 * internet::body_store::chunk_size + 100, 'b');
  loopback_server server(http_response(body));
  HINTERNET root = InternetOpenA("A", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  HINTERNET connection =
      InternetConnectA(root, "127.0.0.1", server.port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", "", nullptr, 0, 0);
  // Starts at 7 so that the check shows the failed call setting it to 0 by itself.
  DWORD available = 7;
  EXPECT_FALSE(InternetQueryDataAvailable(request, &available, 0, 0));  // not sent yet
  EXPECT_EQ(available, 0u);
  ASSERT_TRUE(HttpSendRequestA(request, "", 0, nullptr, 0));
  ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
  EXPECT_EQ(available, body.size());
  std::string read;
  // One byte more than a chunk: when the read fills the buffer, it takes the whole first chunk and
  // the first byte of the second.
  std::vector<char> buffer(internet::body_store::chunk_size + 1);
  DWORD count = 0;
  ASSERT_TRUE(InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &count));
  read.append(buffer.data(), count);
  ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
  // The rest is worked out from count, so the check holds even if the read returned less than the
  // buffer could take.
  EXPECT_EQ(available, body.size() - count);
  // At the end of the body the read succeeds with a count of 0, so the loop tests both the result
  // and the count.
  while (InternetReadFile(request, buffer.data(), 2048, &count) && count > 0) {
    read.append(buffer.data(), count);
  }
  EXPECT_EQ(read, body);
  ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
  EXPECT_EQ(available, 0u);
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(root);
}

TEST(BodyStore, KeepsTheBytesInOrderAndLetsGoOfWhatIsRead) {
  internet::body_store store;
  EXPECT_EQ(store.reserved_bytes(), 0u);
  std::string all;
  for (int i = 0; i < 700; ++i) {
    // Pieces of 1000 to 1699 bytes, 944650 in all. Their changing lengths put the chunk borders at
    // different places within the pieces, and the changing letter makes swapped or lost bytes
    // visible.
    const std::string piece(1000 + i, static_cast<char>('a' + i % 26));
    store.append(piece);
    all += piece;
    // While only appending, the unused reservation is at most the free end of the last chunk.
    EXPECT_LE(store.reserved_bytes(), all.size() + internet::body_store::chunk_size);
  }
  EXPECT_EQ(store.size(), all.size());
  std::string read;
  std::vector<char> buffer(70000);
  std::size_t reserved_before = store.reserved_bytes();
  // read returns 0 only once the store is empty, as the checks after the loop confirm.
  while (std::size_t n = store.read(buffer.data(), buffer.size())) {
    read.append(buffer.data(), n);
    // Reading may give chunks back but must not reserve new ones, so the figure cannot rise from
    // one round to the next.
    EXPECT_LE(store.reserved_bytes(), reserved_before);
    // Once reading has begun, the first chunk is partly read and the last partly filled.
    EXPECT_LE(store.reserved_bytes(), store.size() + 2 * internet::body_store::chunk_size);
    reserved_before = store.reserved_bytes();
  }
  EXPECT_EQ(read, all);
  EXPECT_TRUE(store.empty());
  // Nothing is kept for reuse: the last chunk is released once its final byte has been read.
  EXPECT_EQ(store.reserved_bytes(), 0u);
}

TEST_F(WinInet, TheWaitForTheNextByteFollowsTheSessionTimeOut) {
  // A server that stays silent: with a 1 s receive time-out the transfer ends by itself,
  // long before the server is let go.
  loopback_server silent(http_response("never"));
  // Keeps the server from answering, so that only the client's own time-out can end the transfer.
  silent.hold_responses();
  request_options quick = to(silent);
  // The option is in milliseconds.
  quick.receive_timeout = 1000;
  const auto start = std::chrono::steady_clock::now();
  const outcome cut = perform(quick);
  EXPECT_FALSE(cut.sent);
  // The bound is far above the 1 s limit so that a slow machine does not fail the test, yet it
  // still catches a wait without an end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  silent.release_responses();

  // A server that answers after 2 s of silence: an 8 s time-out waits for it.
  loopback_server slow([](const std::string&) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return http_response("late");
  });
  request_options patient = to(slow);
  patient.receive_timeout = 8000;
  const outcome waited = perform(patient);
  EXPECT_TRUE(waited.sent);
  EXPECT_EQ(waited.body, "late");

  // The option calls that must fail: no handle, a size of 2 where a DWORD is needed, and an
  // unknown option number. The connect time-out is accepted on the same session, which shows that
  // the handle itself is good.
  DWORD limit = 1000;
  EXPECT_FALSE(InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit));
  HINTERNET root = InternetOpenA("A", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  EXPECT_FALSE(InternetSetOptionA(root, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, 2));
  EXPECT_FALSE(InternetSetOptionA(root, 12345, &limit, sizeof limit));
  EXPECT_TRUE(InternetSetOptionA(root, INTERNET_OPTION_CONNECT_TIMEOUT, &limit, sizeof limit));
  InternetCloseHandle(root);
}

TEST_F(WinInet, NoUsableResponseMeansTheSendFails) {
  // In turn: no status line, a status that is not a number, a close inside the headers, and a
  // close before the first byte. In each case there is no complete header block to report.
  const std::vector<std::string> responses = {
      "garbage\r\n\r\nbody", "HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Le",  // closed inside the headers
      "",                               // closed at once
  };
  for (const std::string& response : responses) {
    SCOPED_TRACE(response);
    loopback_server server(response);
    const outcome result = perform(to(server));
    // Opening handles does not contact the server, so the failure shows only at the send, and then
    // at every later step as well.
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.body, "");
    EXPECT_FALSE(result.last_read_ok);
    EXPECT_FALSE(result.headers_ok);
  }
}

TEST_F(WinInet, ConnectionFailures) {
  request_options refused;
  // A port on which nothing listens, so the connection is refused at once and no time-out has to
  // pass.
  refused.port = testing::refused_loopback_port();
  const outcome refused_result = perform(refused);
  EXPECT_TRUE(refused_result.opened);
  EXPECT_FALSE(refused_result.sent);

  request_options unresolvable;
  // The top-level name "invalid" is reserved and does not resolve, whatever network the test runs
  // in.
  unresolvable.host = "no-such-host.invalid";
  unresolvable.port = 80;
  EXPECT_FALSE(perform(unresolvable).sent);

  // Each of these carries something that would change the meaning of an address built from it,
  // such as a path, a query or a user name. They are refused while the handles are opened, before
  // anything is sent.
  for (const char* bad_host : {"", "a b", "host/x", "host?x=1", "user@host", "[::1]"}) {
    SCOPED_TRACE(bad_host);
    request_options options;
    options.host = bad_host;
    options.port = 80;
    EXPECT_FALSE(perform(options).opened);
  }
}

TEST_F(WinInet, RedirectsAreFollowedUnlessTurnedOff) {
  // Routes by path and answers any other path with the verb it received, so the body of the final
  // response tells whether a redirect kept the method.
  loopback_server server([](const std::string& request) {
    if (request.starts_with("GET /loop"))
      return http_response("", "Location: /loop\r\n", "302 Found");
    if (request.find(" /start ") != std::string::npos) {
      return http_response("moved", "Location: /next?x=1\r\n", "302 Found");
    }
    if (request.find(" /post307 ") != std::string::npos) {
      return http_response("", "Location: /echo\r\n", "307 Temporary Redirect");
    }
    if (request.find(" /post303 ") != std::string::npos) {
      return http_response("", "Location: /echo\r\n", "303 See Other");
    }
    return http_response(request.substr(0, request.find(' ')) + " final");
  });

  const outcome followed = perform(to(server, "/start"));
  EXPECT_EQ(followed.body, "GET final");
  EXPECT_NE(followed.headers.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(server.requests()[1].starts_with("GET /next?x=1 HTTP/1.1\r\n"));

  request_options not_followed = to(server, "/start");
  // With the flag, the 302 is itself the result: its body and its Location header reach the
  // caller, who can decide what to do.
  not_followed.flags = INTERNET_FLAG_NO_AUTO_REDIRECT;
  const outcome stopped = perform(not_followed);
  EXPECT_EQ(stopped.body, "moved");
  EXPECT_TRUE(stopped.headers.starts_with("HTTP/1.1 302 Found\r\n"));
  EXPECT_NE(stopped.headers.find("Location: /next?x=1\r\n"), std::string::npos);

  request_options post = to(server, "/post307");
  post.verb = "POST";
  post.body = "k=v";
  post.headers = "Content-Type: text/plain\r\n";
  // A 307 repeats the request unchanged, so the verb, the body and its length of 3 must all arrive
  // again.
  EXPECT_EQ(perform(post).body, "POST final");
  EXPECT_TRUE(server.requests().back().ends_with("Content-Length: 3\r\n\r\nk=v"));

  post.path = "/post303";
  // A 303 asks for a GET. The Content-Type line is still in the caller's block, so it has to be
  // taken out on the way, together with the body and its length.
  EXPECT_EQ(perform(post).body, "GET final");
  EXPECT_EQ(server.requests().back().find("Content-"), std::string::npos)
      << "a POST turned into a GET carries no body and no body headers";

  const std::size_t before = server.requests().size();
  const outcome loop = perform(to(server, "/loop"));
  EXPECT_FALSE(loop.sent);
  // The first request and 20 followed redirects. The next redirect is not followed and the send
  // fails as a whole, so a loop ends without a result.
  EXPECT_EQ(server.requests().size() - before, 21u);
}

// A hostile server: after a redirect, a response whose first header line is folded (it
// starts with a blank, so it continues the header before it, of which this response has
// none). Found by fuzzing; the ASan build read freed memory here.
TEST_F(WinInet, AFoldedFirstHeaderLineAfterARedirectReadsNothingOfThePreviousResponse) {
  loopback_server server([](const std::string& request) -> std::string {
    if (request.starts_with("GET /start ")) {
      return "HTTP/1.1 303 See Other\r\nLocation: /after\r\nContent-Length: 0\r\n"
             "Connection: close\r\n\r\n";
    }
    return "HTTP/1.1 307 Temporary Redirect\n :tLh\r4\r\nConnection: close\r\n\r\ndone";
  });
  const outcome result = perform(to(server, "/start"));
  // The 307 has no Location, so it ends the chain after the second request.
  EXPECT_EQ(server.requests().size(), 2u);
  // "Connection: close" is the last header of the first response. If the folded line were attached
  // to it, the two texts would stand side by side as searched for here.
  EXPECT_EQ(result.headers.find("Connection: close :tLh"), std::string::npos)
      << "the folded line joined a header of the previous response: " << result.headers;
}

TEST_F(WinInet, RedirectToAnotherServerKeepsCredentialsBehind) {
  loopback_server other(http_response("other"));
  loopback_server first(
      http_response("", "Location: " + other.url("/there") + "\r\n", "301 Moved"));
  request_options options = to(first, "/here");
  // Cookie and Authorization were meant for the first server and must not reach the second; an
  // ordinary header such as X-Keep travels on.
  options.headers = "Cookie: secret=1\r\nAuthorization: Basic eA==\r\nX-Keep: 1\r\n";
  const outcome result = perform(options);
  EXPECT_EQ(result.body, "other");
  EXPECT_EQ(only_request(other), "GET /there HTTP/1.1\r\nHost: " + other.host() +
                                     "\r\nUser-Agent: Agent/1.0\r\nX-Keep: 1\r\n\r\n");
}

TEST_F(WinInet, RedirectsOnlyToHttpAndHttps) {
  loopback_server server(http_response("", "Location: ftp://127.0.0.1/file\r\n", "302 Found"));
  const outcome result = perform(to(server));
  // A redirect to another scheme is not an error: the 302 becomes the result, as if redirects had
  // been turned off.
  EXPECT_TRUE(result.sent);
  EXPECT_TRUE(result.headers.starts_with("HTTP/1.1 302 Found\r\n"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WinInet, StoredCookiesGoToTheirHost) {
  ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "a", "1; path=/"));
  // A cookie without a name is kept and sent as its bare value, "flag", without an equals sign.
  ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "", "flag"));
  ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "deep", "2; path=/sub"));
  ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "s", "3; secure"));
  // A different host to the cookie store, even though both names lead to the same machine, so it
  // must not appear in the requests below.
  ASSERT_TRUE(InternetSetCookieA("http://localhost", "other", "4"));
  // A line break in the value would start a header line of its own in later requests, so the whole
  // cookie is refused.
  EXPECT_FALSE(InternetSetCookieA("http://127.0.0.1", "bad", "x\r\nX-Evil: 1"));
  EXPECT_FALSE(InternetSetCookieA("ftp://127.0.0.1", "a", "1"));

  loopback_server server(http_response("ok"));
  ASSERT_TRUE(perform(to(server, "/sub/page")).sent);
  // The longer path comes first, then the order of storing. The secure cookie is missing because
  // the request is plain HTTP.
  EXPECT_NE(only_request(server).find("\r\nCookie: deep=2; a=1; flag\r\n"), std::string::npos);

  char buffer[64];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(InternetGetCookieA("http://127.0.0.1/", nullptr, buffer, &size));
  EXPECT_EQ(std::string(buffer, size), "a=1; flag");
  // The last call left the length of its result in size, so the capacity is restored before each
  // query.
  size = sizeof buffer;
  ASSERT_TRUE(InternetGetCookieA("https://127.0.0.1/", nullptr, buffer, &size));
  // Over https the secure cookie joins in. "deep" stays out, since "/" is not below its path /sub.
  EXPECT_EQ(std::string(buffer, size), "a=1; flag; s=3");

  ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "a", "gone; path=/; max-age=0"));
  // The path has to be repeated: a cookie is identified by name, host and path, so without /sub
  // this would leave the stored one in place.
  ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "deep",
                                 "x; path=/sub; expires=Thu, 01 Jan 1970 00:00:01 GMT"));
  size = sizeof buffer;
  ASSERT_TRUE(InternetGetCookieA("http://127.0.0.1/sub/x", nullptr, buffer, &size));
  EXPECT_EQ(std::string(buffer, size), "flag") << "expired cookies are removed";
}

TEST_F(WinInet, CookiesOfTheBlockAndOfTheStoreShareOneLine) {
  ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1", "a", "1"));
  loopback_server server(http_response("ok"));
  request_options options = to(server);
  options.headers = "Cookie: mine=2\r\n";
  ASSERT_TRUE(perform(options).sent);
  // A request carries a single Cookie line. The caller's own cookies come first and the stored
  // ones are joined to them with "; ".
  EXPECT_NE(only_request(server).find("\r\nCookie: mine=2; a=1\r\n"), std::string::npos);
}

TEST_F(WinInet, ResponseCookiesAreStoredUnlessNoCookies) {
  loopback_server server([](const std::string& request) {
    if (request.find(" /set ") != std::string::npos) {
      return http_response("", "Set-Cookie: auto=1; Path=/\r\nLocation: /after\r\n", "302 Found");
    }
    return http_response("ok", "Set-Cookie: later=2\r\n");
  });
  request_options no_cookies = to(server, "/get");
  // The flag works in both directions: the response's Set-Cookie is not stored, and stored cookies
  // are not sent.
  no_cookies.flags = INTERNET_FLAG_NO_COOKIES;
  ASSERT_TRUE(perform(no_cookies).sent);
  char buffer[64];
  DWORD size = sizeof buffer;
  // With no cookie to return, the call reports failure and not an empty success.
  EXPECT_FALSE(InternetGetCookieA("http://127.0.0.1/", nullptr, buffer, &size))
      << "nothing stored under INTERNET_FLAG_NO_COOKIES";

  ASSERT_TRUE(perform(to(server, "/set")).sent);
  const std::vector<std::string> requests = server.requests();
  // These are /get, /set and the redirected /after, so index 2 is the request that must already
  // carry the cookie set by the redirect.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[2].find("\r\nCookie: auto=1\r\n"), std::string::npos)
      << "the cookie of a redirect goes with the redirected request";

  // By now the store holds cookies from the exchange before, so the missing Cookie line is due to
  // the flag and not to an empty store.
  ASSERT_TRUE(perform(no_cookies).sent);
  EXPECT_EQ(server.requests().back().find("Cookie"), std::string::npos)
      << "INTERNET_FLAG_NO_COOKIES sends no stored cookie";
}

TEST(ProxyList, ParsesTheEntriesItServes) {
  using internet::parse_proxy_list;
  using internet::proxy_server;
  struct case_row {
    const char* list;
    // False when the whole list is refused. A list can also be valid and serve neither scheme, as
    // the socks row shows.
    bool valid;
    std::optional<proxy_server> http;
    std::optional<proxy_server> https;
  };
  // An entry without a scheme serves both http and https, and a missing port means 80. Entries for
  // other schemes are skipped, and of two entries for one scheme the first wins. An entry with an
  // empty host, a port outside 1 to 65535, trailing text after the port or a control character
  // makes the whole list invalid.
  const std::vector<case_row> cases = {
      {"http=proxy:8080", true, proxy_server{"proxy", 8080}, std::nullopt},
      {"http=http://Proxy", true, proxy_server{"proxy", 80}, std::nullopt},
      {"proxy:3128", true, proxy_server{"proxy", 3128}, proxy_server{"proxy", 3128}},
      {"https=s:1; http=h:2 ftp=f:3", true, proxy_server{"h", 2}, proxy_server{"s", 1}},
      {"socks=s:1080", true, std::nullopt, std::nullopt},
      {"http=a:1;http=b:2", true, proxy_server{"a", 1}, std::nullopt},
      {"", false, std::nullopt, std::nullopt},
      {"http=", false, std::nullopt, std::nullopt},
      {"http=proxy:0", false, std::nullopt, std::nullopt},
      {"http=proxy:65536", false, std::nullopt, std::nullopt},
      {"http=proxy:80x", false, std::nullopt, std::nullopt},
      {"http=https://proxy", false, std::nullopt, std::nullopt},
      {"http=pro\rxy:1", false, std::nullopt, std::nullopt},
  };
  for (const case_row& row : cases) {
    SCOPED_TRACE(row.list);
    const auto parsed = parse_proxy_list(row.list);
    ASSERT_EQ(parsed.has_value(), row.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->http, row.http);
    EXPECT_EQ(parsed->https, row.https);
  }
  // A refused proxy set-up gives no session at all, so requests cannot quietly go out directly.
  // That also holds for a bypass list and for the preconfigured access type.
  EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, "http=", "", 0), nullptr);
  EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, "http=p:1", "<local>", 0), nullptr);
  EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0), nullptr);
}

TEST(HeaderBlock, KeepsEachLineOneLine) {
  using internet::header_line;
  // Values keep their leading blank, so "A: 1" gives " 1". The lone LF after "B:2" turns into a
  // space and pulls "C: 3" into that value. "no colon" is dropped, and so is "D;x", since a header
  // name may not contain ";". "E:" stays with an empty value.
  EXPECT_EQ(internet::parse_header_block("A: 1\r\n\r\nB:2\nC: 3\r\nno colon\r\nD;x: 4\r\nE:"),
            (std::vector<header_line>{{"A", " 1"}, {"B", "2 C: 3"}, {"E", ""}}));
}

TEST_F(WinInet, EnvironmentProxySettingsAreIgnored) {
  // Nothing listens on this port, so a request that followed any of the variables would fail and
  // not return "direct".
  const std::uint16_t dead = testing::refused_loopback_port();
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(dead);
  setenv("http_proxy", dead_proxy.c_str(), 1);
  setenv("HTTPS_PROXY", dead_proxy.c_str(), 1);
  setenv("ALL_PROXY", dead_proxy.c_str(), 1);
  loopback_server server(http_response("direct"));
  const outcome result = perform(to(server));
  // Removed before the check, because the environment belongs to the whole process and later tests
  // would see the variables too.
  unsetenv("http_proxy");
  unsetenv("HTTPS_PROXY");
  unsetenv("ALL_PROXY");
  EXPECT_EQ(result.body, "direct");
}

TEST_F(WinInet, ProxyListIsUsed) {
  if (!testing::program_available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  testing::tinyproxy_server proxy;
  ASSERT_TRUE(proxy.start());
  loopback_server server(http_response("through the proxy"));
  request_options options = to(server, "/via?x=1");
  options.access = INTERNET_OPEN_TYPE_PROXY;
  options.proxy = "http=127.0.0.1:" + std::to_string(proxy.port());
  options.headers = "X-A: 1\r\n";
  const outcome result = perform(options);
  EXPECT_EQ(result.body, "through the proxy");
  const std::string request = only_request(server);
  // The server gets a plain path and not the full address that a client sends to a proxy, because
  // the proxy rewrites the request line.
  EXPECT_TRUE(request.starts_with("GET /via?x=1 HTTP/1.1\r\n")) << request;
  // tinyproxy adds a Via header with its name, which proves that the request did not go straight
  // to the server.
  EXPECT_NE(request.find("tinyproxy"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nX-A: 1\r\n"), std::string::npos) << request;
}

// Adds a TLS server with a certificate made for each test. A test calls start_server first, then
// optionally trusts the certificate, and only then takes secure_request, which reads the port of
// the running server.
class WinInetTls : public WinInet {
 protected:
  void SetUp() override {
    WinInet::SetUp();
    // Skipping in SetUp also skips the test body, while TearDown still runs.
    if (!testing::program_available("openssl")) GTEST_SKIP() << "openssl is not installed";
    ASSERT_FALSE(folder_.path().empty());
  }
  void TearDown() override {
    // Trust is set by a free function and so outlasts the fixture. Without this reset, a
    // certificate accepted in one test could still count in the next.
    set_internet_trusted_certificates_for_tests("");
    WinInet::TearDown();
  }

  // A TLS server whose certificate names subject_alt_name.
  void start_server(const std::string& subject_alt_name) {
    // ASSERT_TRUE returns from the function it stands in, so this helper must return void, and a
    // failure here ends the helper but not the test that called it.
    ASSERT_TRUE(testing::make_self_signed_certificate(certificate(), folder_.file("key.pem"),
                                                      subject_alt_name));
    ASSERT_TRUE(server_.start(certificate(), folder_.file("key.pem")));
  }
  std::string certificate() const { return folder_.file("cert.pem"); }

  request_options secure_request() const {
    request_options options;
    options.port = server_.port();
    options.flags = INTERNET_FLAG_SECURE;
    return options;
  }

  // Declared before the server so that it is destroyed after it: the certificate and key files
  // exist for as long as the server object does.
  testing::temporary_folder folder_;
  testing::tls_server server_;
};

TEST_F(WinInetTls, UntrustedCertificateIsRefused) {
  start_server("IP:127.0.0.1");
  // Nothing has been trusted at this point, so a self-signed certificate must stop the transfer
  // even though it names the right host.
  const outcome result = perform(secure_request());
  EXPECT_TRUE(result.opened);
  EXPECT_FALSE(result.sent);
  EXPECT_EQ(result.body, "");
}

TEST_F(WinInetTls, TrustedCertificateForTheHostIsAccepted) {
  start_server("IP:127.0.0.1");
  set_internet_trusted_certificates_for_tests(certificate());
  const outcome result = perform(secure_request());
  EXPECT_TRUE(result.sent);
  // The page comes from openssl's s_server and contains that name, so the body really arrived over
  // the TLS connection.
  EXPECT_NE(result.body.find("s_server"), std::string::npos);
}

TEST_F(WinInetTls, CertificateForAnotherNameIsRefused) {
  start_server("DNS:elsewhere.test");
  // The certificate is trusted, which leaves the wrong name as the only reason for the refusal.
  set_internet_trusted_certificates_for_tests(certificate());
  EXPECT_FALSE(perform(secure_request()).sent);
}

TEST_F(WinInetTls, RedirectFromHttpToHttpsNeedsItsFlag) {
  start_server("IP:127.0.0.1");
  // Trusted from the start, so the first request stops because of the missing flag and not because
  // of the certificate.
  set_internet_trusted_certificates_for_tests(certificate());
  loopback_server plain(http_response(
      "", "Location: https://127.0.0.1:" + std::to_string(server_.port()) + "/\r\n", "302 Found"));

  const outcome refused = perform(to(plain));
  EXPECT_TRUE(refused.headers.starts_with("HTTP/1.1 302 Found\r\n"));

  request_options allowed = to(plain);
  allowed.flags = INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  const outcome followed = perform(allowed);
  EXPECT_NE(followed.body.find("s_server"), std::string::npos);
}

TEST_F(WinInet, ManyExchangesAtOnceShareTheCookieStore) {
  loopback_server server(http_response("ok", "Set-Cookie: shared=1\r\n"));
  std::vector<std::thread> threads;
  // int and not bool, because std::vector<bool> packs its elements into shared bytes and writes
  // from several threads would collide. The full size is set beforehand, so no thread sees the
  // vector move.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      const std::string name = "c" + std::to_string(i);
      InternetSetCookieA("http://127.0.0.1", name.c_str(), "1");
      ok[i] = perform(to(server)).body == "ok";
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Checked after all threads have been joined, which makes their writes to ok visible here.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(ok[i]) << i;
  // Large enough for everything stored: eight entries such as "c0=1; " and "shared=1" come to 56
  // characters. The cookie from the responses must be there although eight threads wrote it at the
  // same time.
  char buffer[256];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(InternetGetCookieA("http://127.0.0.1/", nullptr, buffer, &size));
  EXPECT_NE(std::string(buffer, size).find("shared=1"), std::string::npos);
}

}  // namespace
}  // namespace talmeric
