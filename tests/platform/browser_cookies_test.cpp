// One cookie store: cookies that fetched servers set reach the browser's requests, and
// cookies that browsed pages set reach the fetches, with the fetches on worker threads.
#include "platform/linux/windows/browser_cookies.h"

#include <gtest/gtest.h>

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/internet/cookie_store.h"
#include "platform/linux/internet/internet_test_seams.h"
#include "platform/wininet.h"
#include "tests/support/loopback_server.h"
#include "windows_test_browser.h"

namespace talmeric {
namespace {

using testing::http_response;
using testing::loopback_server;

// One GET through the Internet layer, on a thread of its own as a fetch runs.
void fetch_on_worker(const loopback_server& server, const std::string& path) {
  // Capturing by reference is sound because the function joins the thread before it returns.
  std::thread worker([&] {
    HINTERNET root = InternetOpenA("Agent/1.0", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    HINTERNET connection =
        InternetConnectA(root, "127.0.0.1", server.port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request =
        HttpOpenRequestA(connection, "GET", path.c_str(), "HTTP/1.1", "", nullptr, 0, 0);
    if (request != nullptr && HttpSendRequestA(request, "", 0, nullptr, 0)) {
      char buffer[1024];
      DWORD count = 0;
      // The body is read and thrown away. A successful read of 0 bytes marks the end of the data,
      // so both conditions are needed to stop.
      while (InternetReadFile(request, buffer, sizeof buffer, &count) && count > 0) {
      }
    }
    // Closed from the request up to the root, the reverse of the order of opening. A handle that
    // could not be opened is null and is skipped.
    for (HINTERNET handle : {request, connection, root}) {
      if (handle != nullptr) InternetCloseHandle(handle);
    }
  });
  // Once this returns the exchange is over, so a caller can look up the request on the server
  // without waiting.
  worker.join();
}

// The first request for path that the server received, or an empty text.
std::string request_for(const loopback_server& server, const std::string& path) {
  for (const std::string& request : server.requests()) {
    // The blank after the path belongs to the comparison: without it, "/page/1" would also match a
    // request for "/page/10".
    if (request.rfind("GET " + path + " ", 0) == 0) return request;
  }
  return {};
}

// The names of the cookies a browser's store reported added and removed.
struct seen_cookies {
  QList<QByteArray> added;
  QList<QByteArray> removed;
};

// Connect before the action that changes cookies, because a signal sent earlier is lost. The
// lambdas share ownership of the lists, so these outlive the caller's pointer if need be, and the
// store as context object ends the connections when it goes.
std::shared_ptr<seen_cookies> watch(QWebEngineProfile& profile) {
  auto seen = std::make_shared<seen_cookies>();
  QWebEngineCookieStore* store = profile.cookieStore();
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                   [seen](const QNetworkCookie& cookie) { seen->added.append(cookie.name()); });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                   [seen](const QNetworkCookie& cookie) { seen->removed.append(cookie.name()); });
  return seen;
}

std::string page_answer(const std::string& request) {
  const auto starts = [&](const char* prefix) { return request.rfind(prefix, 0) == 0; };
  if (starts("GET /fetch/set ")) return http_response("ok", "Set-Cookie: from_fetch=1; Path=/\r\n");
  if (starts("GET /fetch/expire ")) {
    // Max-Age=0 makes the cookie expire at once, which is how a server takes one back. Name and
    // path must be those of the first answer, or another cookie would be meant.
    return http_response("ok", "Set-Cookie: from_fetch=; Path=/; Max-Age=0\r\n");
  }
  if (starts("GET /browse/set ")) {
    // One answer sets a cookie in each of the two ways a page can: from_page by header and
    // from_script by script.
    return http_response(
        "<html><body><script>document.cookie = 'from_script=3; path=/';</script></body></html>",
        "Content-Type: text/html\r\nSet-Cookie: from_page=2; Path=/\r\n");
  }
  return http_response("<html><body>page</body></html>", "Content-Type: text/html\r\n");
}

class BrowserCookies : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cookies belong to the process, so those of an earlier test would otherwise be copied
    // into this browser.
    clear_internet_cookies_for_tests();
    share_process_cookies(*browser_.profile);
  }
  void TearDown() override { clear_internet_cookies_for_tests(); }

  // Loads path (a path not asked for before) in the browser and gives the server's
  // request for it.
  std::string browse(const std::string& path) {
    // request_for gives the first request for a path. For a path used before, it would find the
    // old request at once, with the cookies of that time.
    browser_.view->load(QUrl(QString::fromStdString(server_.url(path))));
    EXPECT_TRUE(pump_until([&] { return !request_for(server_, path).empty(); })) << path;
    return request_for(server_, path);
  }

  template <typename Done>
  static bool pump_until(Done done) {
    // The condition is asked before each round and once more at the end, so one that already holds
    // costs no waiting. The limit is 600 rounds of pump(50), after which the caller's assertion
    // fails instead of hanging.
    for (int round = 0; round < 600 && !done(); ++round) testing::test_browser::pump(50);
    return done();
  }

  testing::test_browser browser_;
  loopback_server server_{page_answer};
};

TEST_F(BrowserCookies, ACookieThatAFetchedServerSetsGoesWithTheBrowsersRequests) {
  const std::shared_ptr<seen_cookies> seen = watch(*browser_.profile);
  fetch_on_worker(server_, "/fetch/set");
  // The cookie reaches the browser's store some time after the fetch. Loading the page without
  // waiting for the signal could send the request without it.
  ASSERT_TRUE(pump_until([&] { return seen->added.contains("from_fetch"); }))
      << "the browser's store never got the fetched cookie";

  const std::string with = browse("/page/1");
  // The line breaks on both sides make this the whole header line, so a further cookie would fail
  // the check too.
  EXPECT_NE(with.find("\r\nCookie: from_fetch=1\r\n"), std::string::npos) << with;

  // The server takes it back through a fetch: the browser stops sending it.
  fetch_on_worker(server_, "/fetch/expire");
  ASSERT_TRUE(pump_until([&] { return seen->removed.contains("from_fetch"); }));
  const std::string without = browse("/page/2");
  // An empty text contains no cookie either, so the next check means something only when a request
  // did arrive.
  EXPECT_FALSE(without.empty());
  EXPECT_EQ(without.find("from_fetch"), std::string::npos) << without;
}

TEST_F(BrowserCookies, ACookieThatABrowsedPageSetsGoesWithFetches) {
  browse("/browse/set");
  // browse returns as soon as the request is in. The answer, the script and the transfer of both
  // cookies come later, so the shared store is polled until it has the two.
  ASSERT_TRUE(pump_until([] {
    const std::string header = internet::cookie_header_for("127.0.0.1", "/", false);
    return header.find("from_page=2") != std::string::npos &&
           header.find("from_script=3") != std::string::npos;
  })) << internet::cookie_header_for("127.0.0.1", "/", false);

  fetch_on_worker(server_, "/fetch/check");
  const std::string fetched = request_for(server_, "/fetch/check");
  ASSERT_FALSE(fetched.empty());
  EXPECT_NE(fetched.find("from_page=2"), std::string::npos) << fetched;
  EXPECT_NE(fetched.find("from_script=3"), std::string::npos) << fetched;
}

TEST_F(BrowserCookies, CookiesStoredBeforeTheBrowserCameAreCopiedIn) {
  // Stored before the second browser exists, so its profile can get the cookie only through the
  // copying done by share_process_cookies.
  ASSERT_TRUE(internet::store_cookie("127.0.0.1", "/", "early", "4; path=/"));
  testing::test_browser later;
  // Watching starts before the sharing, or the signal for the copied cookie could be missed.
  const std::shared_ptr<seen_cookies> seen = watch(*later.profile);
  share_process_cookies(*later.profile);
  ASSERT_TRUE(pump_until([&] { return seen->added.contains("early"); }));
  later.view->load(QUrl(QString::fromStdString(server_.url("/page/early"))));
  ASSERT_TRUE(pump_until([&] { return !request_for(server_, "/page/early").empty(); }));
  const std::string request = request_for(server_, "/page/early");
  EXPECT_NE(request.find("\r\nCookie: early=4\r\n"), std::string::npos) << request;
}

}  // namespace
}  // namespace talmeric
