// The HTTP/1.1 server: a small pool of threads serves every connection asynchronously
// (Boost.Beast over Asio), under the limits of limits.h.
//
// Each connection reads one request at a time, hands it to its route and writes the
// answer before it reads the next, so pipelined requests are answered in order. A route
// may answer later from any thread (see responder). A refused request is answered with
// its 4xx status, logged (rate-limited) and its connection closed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "server/http/limits.h"
#include "server/http/message.h"
#include "server/http/rate_limited_log.h"
#include "server/http/router.h"
#include "server/http/traffic.h"

namespace talmeric::http {

// Which peers are reverse proxies trusted to name the client, and whom they name.
struct client_rules {
  // True for a trusted proxy's address. Null: none is.
  std::function<bool(const std::string& peer)> is_proxy;
  // The client a request from a trusted proxy is for (from its forwarding headers).
  std::function<std::string(const request&)> client_of;
};

class server {
 public:
  // log receives one line per refused request or connection: "STATUS reason (client)", or
  // "(client via proxy)" for a request a trusted proxy forwarded.
  server(router routes, limits limits, log_sink log = {}, client_rules clients = {});
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Binds to address and port (port 0: any free port) and starts listening. Returns the
  // port, or -1.
  int bind(const std::string& address, int port);
  // Serves on the calling thread and limits.threads - 1 more until stop() and every
  // connection has ended; one more thread only accepts connections. False when nothing
  // was bound.
  bool run();
  // Stops accepting, closes idle connections at once and each other one as soon as its
  // request in flight is answered; run() then returns. Any thread, any number of times,
  // also before run().
  void stop();
  bool is_running() const;
  // Connections open now.
  std::size_t connections() const;
  // What it has answered and refused so far, route by route (see router::labels()).
  const traffic& figures() const;
  // Runs beat on the serving threads at once and then every interval until stop(): it
  // runs only while they take work, so it tells that they do. Any thread, before or
  // after run().
  void every(std::chrono::steady_clock::duration interval, std::function<void()> beat);

  struct impl;

 private:
  std::shared_ptr<impl> impl_;
};

}  // namespace talmeric::http
