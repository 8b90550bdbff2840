// Inside the HTTP core: the shared state of a server, its connections and their registry.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/intrusive/list.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/http/head_reader.h"
#include "server/http/server.h"
#include "server/http/traffic.h"

namespace talmeric::http {

namespace net = boost::asio;
namespace beast = boost::beast;

class connection;

// A connection's place in the registry's list of idle connections.
struct idle_place : boost::intrusive::list_base_hook<> {
  connection* owner = nullptr;
};

// Every open connection, how many come from each address, and which has been idle
// longest: the idle ones are kept in a list in the order they became idle, so that the
// longest idle is found at once, however many are open.
class connection_registry {
 public:
  // False when address already has max_per_address connections.
  bool admit(const std::string& address, std::size_t max_per_address);
  // Lists c, idle from now on.
  void add(const std::shared_ptr<connection>& c);
  // Called by the connection's destructor.
  void remove(connection* c, const std::string& address);
  // c waits for its next request from now on; or it is busy with one (or closing).
  void idle(connection* c);
  void busy(connection* c);
  // c, picked to be closed, turned out busy and stays.
  void stay(connection* c);
  // Open connections, not counting those picked to be closed.
  std::size_t staying();
  // The connections idle longest, at most count, oldest first; they are no longer listed
  // as idle, so not picked again.
  std::vector<std::shared_ptr<connection>> take_longest_idle(std::size_t count);
  std::vector<std::shared_ptr<connection>> all();
  std::size_t size();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> per_address_;
  std::unordered_map<connection*, std::weak_ptr<connection>> open_;
  boost::intrusive::list<idle_place> idle_;  // longest idle first
  std::unordered_set<connection*> leaving_;  // picked by take_longest_idle
};

struct server::impl : std::enable_shared_from_this<server::impl> {
  impl(router r, struct limits l, log_sink sink, client_rules c);

  void accept();
  void accept_waiting();
  void admit(net::ip::tcp::socket socket, const net::ip::tcp::endpoint& peer);
  void make_room(std::size_t count);
  void stop();
  void log_refusal(int status, const std::string& reason, const std::string& peer);

  // A task run every interval on the event loop, until stop().
  struct heartbeat {
    net::steady_timer timer;
    std::chrono::steady_clock::duration interval;
    std::function<void()> beat;
  };
  void beat(const std::shared_ptr<heartbeat>& task);

  router routes;
  traffic figures;
  struct limits limits;
  client_rules clients;
  rate_limited_log log;
  // Connections are served on io by the pool; accept_io, on a thread of its own, only
  // accepts them: a flood of work on the connections does not slow down taking the next
  // one from the kernel's queue, where a normal client waits behind the flood.
  net::io_context io;
  net::io_context accept_io;
  // The heartbeats' timers are touched on this strand only.
  net::strand<net::io_context::executor_type> heartbeat_strand = net::make_strand(io);
  std::vector<std::shared_ptr<heartbeat>> heartbeats;
  net::ip::tcp::acceptor acceptor;
  net::steady_timer accept_retry;
  // Keeps io.run() going while nothing is connected, until stop().
  std::optional<net::executor_work_guard<net::io_context::executor_type>> io_work;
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
             std::string peer_address, unsigned short peer_port, bool from_proxy);
  ~connection();

  void start();
  // Both post to the connection's strand; any thread.
  void request_stop();
  void evict();

  const std::string& peer() const { return peer_address_; }
  // Touched by the registry only, under its lock.
  idle_place& place() { return place_; }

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
  // Who a log line names: the client, and the proxy it came through.
  std::string who() const;
  void linger();
  void close();
  void close_unanswered();
  std::string_view received() const;
  net::steady_timer::time_point read_deadline() const;
  void set_deadline(net::steady_timer::time_point at);
  void arm_timer(net::steady_timer::time_point at);
  void on_timer(const boost::system::error_code& error);
  void on_deadline();

  std::shared_ptr<server::impl> server_;
  net::ip::tcp::socket socket_;
  // One timer per connection for every deadline. It is set when a phase begins, not on
  // each read: a peer that sends a byte at a time costs no timer work per byte.
  net::steady_timer timer_;
  net::steady_timer::time_point deadline_ = net::steady_timer::time_point::max();
  bool timer_pending_ = false;
  bool closed_ = false;
  bool no_delay_ = false;
  beast::flat_buffer buffer_;
  head_reader reader_;
  std::string peer_address_;
  unsigned short peer_port_;
  bool from_proxy_;
  phase phase_ = phase::waiting;
  bool stopping_ = false;
  bool close_after_write_ = false;
  bool first_request_ = true;
  net::steady_timer::time_point request_start_;
  // When the request now in hand was taken: an answer's latency is counted from it.
  net::steady_timer::time_point handling_since_;
  idle_place place_;
  request request_;
  const route* route_ = nullptr;
  std::size_t body_left_ = 0;
  beast::http::response<beast::http::string_body> answer_;
  std::string interim_;
  std::size_t discarded_ = 0;
};

}  // namespace talmeric::http
