// Inside the HTTP core: the shared state of a server, its connections and their registry.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/http/head_reader.h"
#include "server/http/server.h"

namespace talmeric::http {

namespace net = boost::asio;
namespace beast = boost::beast;

class connection;

// Every open connection, how many come from each address, and which has been idle
// longest.
class connection_registry {
 public:
  // False when address already has max_per_address connections.
  bool admit(const std::string& address, std::size_t max_per_address);
  void add(const std::shared_ptr<connection>& c);
  // Called by the connection's destructor.
  void remove(connection* c, const std::string& address);
  std::shared_ptr<connection> longest_idle();
  std::vector<std::shared_ptr<connection>> all();
  std::size_t size();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> per_address_;
  std::unordered_map<connection*, std::weak_ptr<connection>> open_;
};

struct server::impl : std::enable_shared_from_this<server::impl> {
  impl(router r, struct limits l, log_sink sink);

  void accept();
  void on_accept(const boost::system::error_code& error, net::ip::tcp::socket socket);
  void stop();
  void log_refusal(int status, const std::string& reason, const std::string& peer);

  router routes;
  struct limits limits;
  rate_limited_log log;
  net::io_context io;
  net::ip::tcp::acceptor acceptor;
  net::steady_timer accept_retry;
  connection_registry registry;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  bool bound = false;
};

// The state a responder shares: how to hand the answer to its connection.
struct responder::state {
  std::function<void(response)> deliver;
  std::atomic<bool> done{false};
  ~state();
};

class connection : public std::enable_shared_from_this<connection> {
 public:
  connection(std::shared_ptr<server::impl> server, net::ip::tcp::socket socket,
             std::string peer_address, unsigned short peer_port);
  ~connection();

  void start();
  // Both post to the connection's strand; any thread.
  void request_stop();
  void evict();

  // When the connection began to wait for its current request (steady clock, ns), or
  // BUSY while a request is being answered.
  static constexpr std::int64_t BUSY = INT64_MAX;
  std::int64_t idle_since() const { return idle_since_.load(std::memory_order_relaxed); }
  const std::string& peer() const { return peer_address_; }

 private:
  enum class phase { waiting, head, body, handling, writing, closing };

  void next_request();
  void read_more();
  void on_read(const boost::system::error_code& error, std::size_t bytes);
  void on_data();
  void on_head(const head_reader::result& found);
  void take_body();
  void dispatch();
  void send(response answer);
  void on_written(const boost::system::error_code& error);
  void refuse(int status, const char* reason, const std::string& allow = {});
  void linger();
  void close();
  std::string_view received() const;
  net::steady_timer::time_point read_deadline() const;

  std::shared_ptr<server::impl> server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  head_reader reader_;
  std::string peer_address_;
  unsigned short peer_port_;
  phase phase_ = phase::waiting;
  bool stopping_ = false;
  bool close_after_write_ = false;
  bool first_request_ = true;
  net::steady_timer::time_point request_start_;
  std::atomic<std::int64_t> idle_since_{0};
  request request_;
  const route* route_ = nullptr;
  std::size_t body_left_ = 0;
  beast::http::response<beast::http::string_body> answer_;
  std::string interim_;
  char discard_[4096];
  std::size_t discarded_ = 0;
};

}  // namespace talmeric::http
