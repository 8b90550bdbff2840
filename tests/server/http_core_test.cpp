// The HTTP core by itself: deadlines, caps, pipelining, answers that come later, bodies,
// the peer's address and the graceful stop, over real loopback connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "server/http/server.h"
#include "tests/server/server_fixture.h"

namespace talmeric::http {
namespace {

using namespace std::chrono_literals;
using service::testing::http_client;
using service::testing::http_get;
using service::testing::raw_connection;
using service::testing::status_of;

// Far longer than any deadline under test, so a loaded machine cannot make them pass late.
constexpr auto BOUND = 10s;

// Runs a real server on a thread of its own for each test. A test first sets limits_, clients_ and
// start_with_default_headers_ as it needs, then calls start(), which hands them to the server;
// that is why start() isn't part of the set-up. The atomics and mutex_ carry what the routes and
// the log callback share with the test's thread.
class http_core : public ::testing::Test {
 protected:
  // Short deadlines keep the tests of timeouts quick. Tests that hold silent connections open
  // raise head_timeout to 60 s, well past BOUND, so that a deadline can't close what they are
  // counting.
  http_core() {
    limits_.threads = 2;
    limits_.head_timeout = 1s;
    limits_.idle_timeout = 500ms;
  }

  void start() {
    router routes;
    for (const char* letter : {"a", "b", "c"}) {
      // Capturing the bare pointer works because it points at a string literal, which lives as
      // long as the program.
      routes.get(std::string("/") + letter, [letter](const request&, const responder& respond) {
        respond(response(200, "text/plain", letter));
      });
    }
    routes.get("/peer", [](const request& req, const responder& respond) {
      respond(response(200, "text/plain", req.peer_address));
    });
    routes.get("/client", [](const request& req, const responder& respond) {
      respond(response(200, "text/plain", req.client_address));
    });
    // Answers from another thread once the test lets it.
    routes.get("/later", [this](const request&, const responder& respond) {
      std::lock_guard lock(mutex_);
      // The thread holds its own copy of the responder, so the request stays open after the route
      // has returned, until release_ is set.
      later_.emplace_back([this, respond] {
        while (!release_) std::this_thread::sleep_for(5ms);
        respond(response(200, "text/plain", "later"));
      });
      // Raised inside the route, so a test that sees waiting_ reach 1 knows that the request has
      // been read and is in flight.
      ++waiting_;
    });
    // Neither answers nor keeps the responder, so its last copy goes away with the request
    // unanswered.
    routes.get("/dropped", [](const request&, const responder&) {});
    // The last argument, 16, is the longest body this route takes: a Content-Length of 17 is
    // refused with 413.
    routes.add(
        "POST", "/echo",
        [](const request& req, const responder& respond) {
          respond(response(200, "text/plain", req.body));
        },
        16);
    if (start_with_default_headers_) {
      routes.set_default_header("X-Default", "d");
      routes.set_default_header("X-Route", "default");
      // Sets one of the two default headers itself and leaves the other, so a single answer shows
      // both the override and the default.
      routes.get("/own", [](const request&, const responder& respond) {
        respond(response(200, "text/plain", "own").set("X-Route", "own"));
      });
    }
    server_ = std::make_unique<server>(
        std::move(routes), limits_,
        [this](const std::string& l) {
          // The server can call this from its own threads while the test reads log_.
          std::lock_guard lock(mutex_);
          log_.push_back(l);
        },
        clients_);
    // Port 0 asks the system for a free port, so tests can run side by side; bind() returns the
    // one it got.
    port_ = server_->bind("127.0.0.1", 0);
    // A failed ASSERT leaves start() but not the test that called it; serving_ then stays
    // unstarted, which is why TearDown checks joinable().
    ASSERT_GT(port_, 0);
    serving_ = std::thread([this] { server_->run(); });
    // Without this wait a test could go on, even as far as stop(), before run() has got going.
    wait_for([this] { return server_->is_running(); });
  }

  // The order matters. release_ comes first, since a pending /later answer would otherwise keep
  // its thread looping and hold up the joins. Then the server stops and its thread ends, after
  // which no route can add to later_, so the loop may walk it without the lock. A test may have
  // called stop() and joined already; both steps allow for that.
  void TearDown() override {
    release_ = true;
    if (server_) server_->stop();
    if (serving_.joinable()) serving_.join();
    for (auto& t : later_) t.join();
  }

  // Polls every 5 ms until BOUND has passed. The condition is asked once more at the end, so a
  // change during the last sleep still counts.
  template <class Condition>
  static bool wait_for(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return done();
  }

  bool normal_request_answered() { return http_get(port_, "/a").body == "a"; }

  limits limits_;
  bool start_with_default_headers_ = false;
  client_rules clients_;
  std::unique_ptr<server> server_;
  int port_ = -1;
  std::thread serving_;
  // Guards log_ and later_.
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::thread> later_;
  std::atomic<bool> release_{false};
  std::atomic<int> waiting_{0};
};

// The head deadline is 1 s and a new header line comes about every 100 ms, so a deadline that each
// arriving byte pushed back would not close this connection. The one under test runs from a fixed
// point.
TEST_F(http_core, closes_a_slow_head_at_its_deadline_and_serves_others_meanwhile) {
  start();
  raw_connection slow(port_);
  ASSERT_TRUE(slow.send("GET /a HTTP/1.1\r\n"));
  const auto begun = std::chrono::steady_clock::now();
  bool others_served = true;
  // One header line every 100 ms, for as long as the connection stays open.
  while (!slow.closed() && std::chrono::steady_clock::now() - begun < BOUND) {
    // The result is ignored because the service may close the connection between the loop's check
    // and this send.
    slow.send("X-Slow: 1\r\n");
    others_served = others_served && normal_request_answered();
    // Also sets the pace of the loop: it returns after 100 ms, or sooner if the connection is
    // closed.
    slow.read_until_closed(100ms);
  }
  EXPECT_TRUE(slow.closed());
  // The slow client gets no error response, just the close.
  EXPECT_EQ(slow.received(), "");
  EXPECT_TRUE(others_served);
}

TEST_F(http_core, closes_a_connection_that_sends_nothing_and_an_idle_kept_alive_one) {
  start();
  raw_connection silent(port_);
  silent.read_until_closed(BOUND);
  EXPECT_TRUE(silent.closed());

  raw_connection idle(port_);
  ASSERT_TRUE(idle.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Once the body "a" has been read the exchange is over, so the close awaited next is that of a
  // kept-alive connection without a request.
  EXPECT_TRUE(idle.read_until("\r\n\r\na", BOUND));
  idle.read_until_closed(BOUND);
  EXPECT_TRUE(idle.closed());
  EXPECT_TRUE(normal_request_answered());
}

TEST_F(http_core, caps_the_connections_of_one_address) {
  limits_.head_timeout = 60s;
  limits_.max_connections_per_address = 2;
  start();
  raw_connection a(port_, "127.0.0.5"), b(port_, "127.0.0.5");
  // A client's connect can succeed before the server has accepted the connection. Waiting for the
  // count makes sure that a and b hold both places before c arrives.
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 2; }));
  raw_connection c(port_, "127.0.0.5");
  c.read_until_closed(BOUND);
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(http_get(port_, "/a", {}, "127.0.0.6").body, "a");
  // The first two are still served.
  ASSERT_TRUE(a.send("GET /b HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(a.read_until("\r\n\r\nb", BOUND));
}

// 127.0.0.5 is the trusted proxy; it names the client in X-Client.
client_rules proxy_at_127_0_0_5() {
  return {[](const std::string& peer) { return peer == "127.0.0.5"; },
          [](const request& req) { return std::string(req.header("X-Client").value_or("?")); }};
}

TEST_F(http_core, a_trusted_proxy_has_its_own_connection_allowance_not_the_per_address_cap) {
  limits_.head_timeout = 60s;
  limits_.max_connections_per_address = 2;
  limits_.max_connections_per_proxy = 4;
  clients_ = proxy_at_127_0_0_5();
  start();
  std::vector<std::unique_ptr<raw_connection>> held;
  // Four connections are twice the per-address cap of 2 and exactly the proxy's allowance of 4, so
  // the next one from there must be turned away.
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<raw_connection>(port_, "127.0.0.5"));
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 4; }));
  for (auto& c : held) {
    ASSERT_TRUE(c->send("GET /client HTTP/1.1\r\nHost: x\r\nX-Client: 203.0.113.9\r\n\r\n"));
    EXPECT_TRUE(c->read_until("\r\n\r\n203.0.113.9", BOUND));
  }
  raw_connection fifth(port_, "127.0.0.5");
  fifth.read_until_closed(BOUND);
  EXPECT_TRUE(fifth.closed());
  // Any other peer keeps the per-address cap, and its X-Client is not believed.
  raw_connection a(port_, "127.0.0.6"), b(port_, "127.0.0.6");
  // The four from the proxy and these two make 6; the refused fifth no longer counts.
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 6; }));
  raw_connection c(port_, "127.0.0.6");
  c.read_until_closed(BOUND);
  EXPECT_TRUE(c.closed());
  ASSERT_TRUE(a.send("GET /client HTTP/1.1\r\nHost: x\r\nX-Client: 203.0.113.9\r\n\r\n"));
  // The answer names the peer's own address although it sent an X-Client.
  EXPECT_TRUE(a.read_until("\r\n\r\n127.0.0.6", BOUND));
}

TEST_F(http_core, without_an_allowance_of_its_own_a_proxy_is_held_only_to_the_overall_cap) {
  limits_.head_timeout = 60s;
  // With the per-address cap at 1, three connections from the proxy would fail at the second if
  // that cap applied to it. max_connections_per_proxy is left as it is by default.
  limits_.max_connections_per_address = 1;
  clients_ = proxy_at_127_0_0_5();
  start();
  raw_connection first(port_, "127.0.0.5"), second(port_, "127.0.0.5"), third(port_, "127.0.0.5");
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 3; }));
  ASSERT_TRUE(third.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(third.read_until("\r\n\r\na", BOUND));
}

TEST_F(http_core, past_the_connection_cap_closes_the_one_idle_longest) {
  limits_.head_timeout = 60s;
  limits_.max_connections = 3;
  start();
  raw_connection oldest(port_);
  // Waiting here makes this connection the first one the server knows of. The order of the next
  // two doesn't matter, as neither can be older.
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 1; }));
  raw_connection second(port_), third(port_);
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 3; }));
  // With three places taken this request opens a fourth connection, and the server makes room for
  // it by closing the oldest.
  EXPECT_TRUE(normal_request_answered());
  oldest.read_until_closed(BOUND);
  EXPECT_TRUE(oldest.closed());
  ASSERT_TRUE(third.send("GET /c HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(third.read_until("\r\n\r\nc", BOUND));
}

// Sets up three connections in different states: busy has a request in flight, unused has sent
// nothing, and kept has had one answer. The fourth must push out unused, and the other two must
// still work afterwards.
TEST_F(http_core, past_the_cap_closes_by_time_idle_one_for_each_new_and_never_a_busy_one) {
  limits_.head_timeout = 60s;
  limits_.idle_timeout = 60s;
  limits_.max_connections = 3;
  start();
  raw_connection busy(port_);
  ASSERT_TRUE(busy.send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Once its route has been entered, this connection can't be taken for an idle one when the cap
  // is passed.
  ASSERT_TRUE(wait_for([this] { return waiting_ == 1; }));
  raw_connection unused(port_);
  // unused has to be known to the server before kept is opened, or their idle times could come out
  // the other way round.
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 2; }));
  // Opened after unused, but idle only since its answer: unused has waited longer.
  raw_connection kept(port_);
  ASSERT_TRUE(kept.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(kept.read_until("\r\n\r\na", BOUND));

  raw_connection newest(port_);
  unused.read_until_closed(BOUND);
  EXPECT_TRUE(unused.closed());
  ASSERT_TRUE(kept.send("GET /b HTTP/1.1\r\nHost: x\r\n\r\n"));
  // An answer here shows that kept outlived the new arrival, although it was opened later than the
  // one closed.
  EXPECT_TRUE(kept.read_until("\r\n\r\nb", BOUND));
  // The busy connection is released last, so it was in flight the whole time the cap was being
  // enforced.
  release_ = true;
  EXPECT_TRUE(busy.read_until("\r\n\r\nlater", BOUND));
  ASSERT_TRUE(newest.send("GET /c HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(newest.read_until("\r\n\r\nc", BOUND));
}

TEST_F(http_core, answers_pipelined_requests_in_order) {
  start();
  raw_connection c(port_);
  // All four requests go out in one send. The second waits for release_ while the third and fourth
  // have routes that answer at once, so a server that replied as soon as each was ready would put
  // "a" and "b" before "later".
  ASSERT_TRUE(c.send(
      "GET /c HTTP/1.1\r\nHost: x\r\n\r\nGET /later HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(wait_for([this] { return waiting_ == 1; }));
  release_ = true;
  const std::string answers = c.read_until_closed(BOUND);
  EXPECT_TRUE(c.closed());
  // Finds a body by the empty line before it, so a letter within the headers can't match. A
  // missing answer gives npos, the largest value, and the comparisons below fail for it as well.
  const auto at = [&](const std::string& body) { return answers.find("\r\n\r\n" + body); };
  ASSERT_NE(at("b"), std::string::npos) << answers;
  EXPECT_LT(at("c"), at("later"));
  EXPECT_LT(at("later"), at("a"));
  EXPECT_LT(at("a"), at("b"));
}

TEST_F(http_core, a_route_that_drops_its_responder_answers_500) {
  start();
  // The client gets an answer at once instead of waiting for a responder that no longer exists.
  EXPECT_EQ(http_get(port_, "/dropped").status, 500);
  EXPECT_TRUE(normal_request_answered());
}

TEST_F(http_core, head_gets_the_get_routes_headers_without_the_body) {
  start();
  raw_connection c(port_);
  ASSERT_TRUE(c.send("HEAD /peer HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const std::string answer = c.read_until_closed(BOUND);
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_NE(answer.find("Content-Length: 9\r\n"), std::string::npos) << answer;
  // Ending with the empty line shows that no body follows the headers.
  EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << answer;
}

TEST_F(http_core, gives_the_route_its_peer_address) {
  start();
  EXPECT_EQ(http_get(port_, "/peer", {}, "127.0.0.7").body, "127.0.0.7");
}

TEST_F(http_core, takes_a_bounded_body_on_a_route_that_wants_one) {
  start();
  // The echo route takes at most 16 bytes, so 5 pass and 17 don't. A chunked body has no length to
  // check beforehand and gets 411, and a GET route takes no body at all.
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 200},
      {"body over the route's limit",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n" + std::string(17, 'x'), 413},
      {"chunked body", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
      {"body on GET", "GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 413},
      {"method of no route", "PUT /echo HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"GET of a POST route", "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n", 405},
  };
  for (const auto& c : cases) {
    raw_connection connection(port_);
    ASSERT_TRUE(connection.send(c.request));
    // Reads just to the end of the headers: the status is enough, and a connection that stays open
    // would make a wait for its close long.
    connection.read_until("\r\n\r\n", BOUND);
    EXPECT_EQ(status_of(connection.received()), c.status) << c.what;
  }
  // A body sent only once the service has said to go on.
  raw_connection expecting(port_);
  ASSERT_TRUE(expecting.send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
  // The body is held back until the interim answer arrives; a server that waited for the body
  // first would leave both sides waiting.
  ASSERT_TRUE(expecting.read_until("HTTP/1.1 100 Continue\r\n\r\n", BOUND));
  ASSERT_TRUE(expecting.send("later"));
  // "later" is here the echoed body and has nothing to do with the /later route.
  EXPECT_TRUE(expecting.read_until("\r\n\r\nlater", BOUND));
}

TEST_F(http_core, refuses_heads_whose_framing_is_in_doubt_and_never_runs_what_follows) {
  start();
  // Each head is followed by a second request: it must never be answered, since a proxy
  // in front may have read the first one's end differently.
  const std::string next = "GET /peer HTTP/1.1\r\nHost: x\r\n\r\n";
  // An unknown coding by itself gets 501. Where chunked is mixed with another coding or with a
  // Content-Length, the end of the message can be read in two ways, and the answer is 400.
  const struct {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"gzip transfer coding", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
       501},
      {"gzip on GET", "GET /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"chunked, then gzip",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {"gzip, then chunked",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 400},
      {"chunked in two fields with gzip",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: gzip\r\n\r\n",
       400},
      {"chunked and Content-Length",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       400},
      {"Transfer-Encoding on HTTP/1.0", "POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"HTTP/1.1 without Host", "GET /a HTTP/1.1\r\n\r\n", 400},
      {"two Host fields", "GET /a HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"folded header line", "GET /a HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n 2\r\n\r\n", 400},
      {"folded with a tab", "GET /a HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n\t2\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    raw_connection connection(port_);
    // Head and second request go out in one send, so the follow-up can already be in the server's
    // hands when it refuses the first.
    ASSERT_TRUE(connection.send(c.head + next));
    const std::string answer = connection.read_until_closed(BOUND);
    EXPECT_TRUE(connection.closed()) << c.what;
    EXPECT_EQ(status_of(answer), c.status) << c.what << "\n" << answer;
    // Looks for the second request's body straight after an empty line, which is where its answer
    // would put it.
    EXPECT_EQ(answer.find("\r\n\r\n127.0.0.1"), std::string::npos) << c.what;
  }
  // Still served: HTTP/1.0 without Host, and case and spaces in the coding's name.
  const struct {
    std::string request;
    const char* body;
  } served[] = {
      {"GET /a HTTP/1.0\r\n\r\n", "a"},
      {"GET /c HTTP/1.1\r\nhost: x\r\nConnection: close\r\n\r\n", "c"},
  };
  for (const auto& s : served) {
    raw_connection connection(port_);
    ASSERT_TRUE(connection.send(s.request));
    EXPECT_TRUE(connection.read_until(std::string("\r\n\r\n") + s.body, BOUND)) << s.request;
  }
  raw_connection chunked(port_);
  // Two spaces before, one after and a capital C must still be read as the plain chunked coding:
  // 411 as for the usual spelling, not the 501 of an unknown one.
  ASSERT_TRUE(
      chunked.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:  Chunked \r\n\r\n"));
  chunked.read_until_closed(BOUND);
  EXPECT_EQ(status_of(chunked.received()), 411) << "chunked alone: as before";
}

TEST_F(http_core, every_answer_carries_the_default_headers_unless_its_route_sets_its_own) {
  start_with_default_headers_ = true;
  start();
  const auto answer = http_get(port_, "/own");
  EXPECT_EQ(answer.get_header_value("X-Default"), "d");
  EXPECT_EQ(answer.get_header_value("X-Route"), "own");
  // The server makes this 404 itself without entering a route, and it has to carry the defaults
  // too.
  const auto refused = http_get(port_, "/nowhere");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.get_header_value("X-Default"), "d");
  EXPECT_EQ(refused.get_header_value("X-Route"), "default");
}

TEST_F(http_core, stop_closes_idle_connections_at_once_and_answers_those_in_flight) {
  // With both deadlines at 60 s, a close within BOUND can come from stop() alone.
  limits_.head_timeout = 60s;
  limits_.idle_timeout = 60s;
  start();
  raw_connection idle(port_);
  ASSERT_TRUE(wait_for([this] { return server_->connections() == 1; }));
  // http_get blocks until its answer comes, so it runs on another thread; this one has to call
  // stop() and then set release_.
  auto in_flight = std::async(std::launch::async, [this] { return http_get(port_, "/later"); });
  ASSERT_TRUE(wait_for([this] { return waiting_ == 1; }));

  // stop() must return while /later is still open, since the test sets release_ after it; a stop()
  // that waited for the answer would hang here.
  server_->stop();
  idle.read_until_closed(BOUND);
  EXPECT_TRUE(idle.closed());
  // New connections are turned away already while the last answer is still owed.
  EXPECT_EQ(raw_connection(port_).connected(), false);
  release_ = true;
  const auto answer = in_flight.get();
  EXPECT_EQ(answer.status, 200);
  // The client is told that the connection ends, so it won't send another request on it.
  EXPECT_EQ(answer.get_header_value("Connection"), "close");
  // run() returns once the last answer is out; the count of 0 after it shows that no connection
  // was left behind.
  serving_.join();
  EXPECT_EQ(server_->connections(), 0u);
}

TEST_F(http_core, logs_each_refusal_with_its_reason_and_peer) {
  start();
  raw_connection c(port_, "127.0.0.9");
  ASSERT_TRUE(c.send("BREW /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The test counts on the refusal being logged before the connection closes; that is why it waits
  // for the close before it reads log_.
  c.read_until_closed(BOUND);
  std::lock_guard lock(mutex_);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "405 method not allowed (127.0.0.9)");
}

TEST_F(http_core, logs_name_the_client_a_trusted_proxy_forwards_for) {
  clients_ = proxy_at_127_0_0_5();
  start();
  // One connection after the other, each read to its close, so the order of the log lines is
  // known. Both send the same X-Client, and the line names that address just for the peer that the
  // rules accept as a proxy.
  for (const char* source : {"127.0.0.5", "127.0.0.6"}) {
    raw_connection c(port_, source);
    ASSERT_TRUE(c.send("BREW /a HTTP/1.1\r\nHost: x\r\nX-Client: 203.0.113.9\r\n\r\n"));
    c.read_until_closed(BOUND);
  }
  std::lock_guard lock(mutex_);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0], "405 method not allowed (203.0.113.9 via 127.0.0.5)");
  EXPECT_EQ(log_[1], "405 method not allowed (127.0.0.6)");
}

}  // namespace
}  // namespace talmeric::http
