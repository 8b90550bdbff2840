#include "server/http/connection.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>

#include "server/http/framing.h"

namespace talmeric::http {

namespace {

// Bytes a connection may hold unread: the largest head and a little of what follows.
std::size_t buffer_limit(const limits& l) {
  return 2 * l.max_line_bytes + l.max_header_bytes + 1024;
}

// The buffer's size for a connection's first read.
constexpr std::size_t FIRST_READ = 512;

// Lingering close: what a refused peer still sends is read and dropped for a while, so
// that the kernel does not reset the connection before the peer has read our answer.
constexpr std::size_t LINGER_BYTES = 64 * 1024;
constexpr std::chrono::seconds LINGER_TIME{2};

// Request text echoed into the log is cut short and stripped of control bytes, so a
// hostile request cannot forge log lines.
std::string printable(std::string_view raw) {
  constexpr std::size_t LIMIT = 200;
  std::string out;
  for (char c : raw.substr(0, LIMIT)) out += (c >= ' ' && c < '\x7f') ? c : '?';
  if (raw.size() > LIMIT) out += "...";
  return out;
}

}  // namespace

responder::state::~state() {
  if (!done.exchange(true) && deliver) deliver(response(500, "text/plain", "no answer\n"));
}

void responder::operator()(response answer) const {
  if (state_ && !state_->done.exchange(true)) state_->deliver(std::move(answer));
}

connection::connection(std::shared_ptr<server::impl> server, net::ip::tcp::socket socket,
                       std::string peer_address, unsigned short peer_port, bool from_proxy)
    : server_(std::move(server)),
      socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      buffer_(buffer_limit(server_->limits)),
      reader_(server_->limits),
      peer_address_(std::move(peer_address)),
      peer_port_(peer_port),
      from_proxy_(from_proxy) {
  server_->figures.opened();
}

connection::~connection() {
  server_->registry.remove(this, peer_address_);
  server_->figures.closed();
}

void connection::start() {
  request_start_ = net::steady_timer::clock_type::now();
  next_request();
}

void connection::request_stop() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    self->stopping_ = true;
    if (self->phase_ == phase::waiting || self->phase_ == phase::head) self->close();
  });
}

void connection::evict() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->phase_ == phase::waiting || self->phase_ == phase::head) {
      self->server_->log_refusal(503, "connection closed: too many connections",
                                 self->peer_address_);
      self->server_->figures.refused(refusal::too_many_connections);
      self->close_unanswered();
    } else if (self->phase_ != phase::closing) {
      // Busy after all: it is marked idle again once it waits for its next request.
      self->server_->registry.stay(self.get());
    }
  });
}

std::string_view connection::received() const {
  const auto data = buffer_.data();
  return {static_cast<const char*>(data.data()), data.size()};
}

net::steady_timer::time_point connection::read_deadline() const {
  const auto& l = server_->limits;
  if (phase_ == phase::waiting && !first_request_) {
    return std::min(request_start_ + l.idle_timeout, request_start_ + l.head_timeout);
  }
  return request_start_ + l.head_timeout;
}

void connection::next_request() {
  if (stopping_) return close();
  reader_.reset();
  request_ = {};
  route_ = nullptr;
  phase_ = phase::waiting;
  handling_since_ = net::steady_timer::clock_type::now();
  if (buffer_.size() > 0) {
    phase_ = phase::head;
    return on_data();
  }
  // An idle connection keeps no buffer.
  buffer_.shrink_to_fit();
  read_more();
}

void connection::read_more() {
  const std::size_t room = buffer_.max_size() - buffer_.size();
  if (room == 0) return refuse(431, "request head too large");
  // A read fills the room the buffer has; a (nearly) full buffer doubles, from a small
  // first size: most heads fit in it, and a flood of slow connections holds little.
  const std::size_t free = buffer_.capacity() - buffer_.size();
  const std::size_t want = free >= FIRST_READ / 2 ? free : std::max(FIRST_READ, buffer_.size());
  set_deadline(read_deadline());
  socket_.async_read_some(
      buffer_.prepare(std::min(room, want)),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
        self->on_read(error, bytes);
      });
}

void connection::on_read(const boost::system::error_code& error, std::size_t bytes) {
  if (error) return close();
  buffer_.commit(bytes);
  if (phase_ == phase::waiting) phase_ = phase::head;
  on_data();
}

void connection::on_data() {
  if (phase_ == phase::body) return take_body();
  const head_reader::result found = reader_.scan(received());
  if (found.status != 0) return refuse(found.status, found.reason);
  if (found.head_bytes == 0) return read_more();
  on_head(found);
}

void connection::on_head(const head_reader::result& found) {
  namespace bhttp = beast::http;
  first_request_ = false;
  handling_since_ = net::steady_timer::clock_type::now();
  server_->registry.busy(this);
  bhttp::request_parser<bhttp::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(buffer_.max_size()));
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.eager(false);
  beast::error_code error;
  const std::string_view head = received().substr(found.start, found.head_bytes - found.start);
  // Judged before the parser reads it: the parser would take some of these heads, and
  // what follows a head whose framing is in doubt must never run as a request.
  const framing_fault framing = check_framing(head);
  parser.put(net::buffer(head.data(), head.size()), error);
  buffer_.consume(found.head_bytes);
  if (framing.status != 0) return refuse(framing.status, framing.reason);
  if (error || !parser.is_header_done()) return refuse(400, "malformed request head");

  const auto& message = parser.get();
  if (message.version() != 11 && message.version() != 10) {
    return refuse(505, "HTTP version not supported");
  }
  request_.method = std::string(message.method_string());
  request_.target = std::string(message.target());
  if (request_.target.empty() || request_.target.front() != '/') {
    return refuse(400, "request target not a path");
  }
  const auto question = request_.target.find('?');
  request_.path = request_.target.substr(0, question);
  if (question != std::string::npos) request_.query = request_.target.substr(question + 1);
  request_.headers.reserve(16);
  for (const auto& field : message) {
    request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request_.peer_address = peer_address_;
  request_.peer_port = peer_port_;
  request_.client_address = peer_address_;
  if (from_proxy_ && server_->clients.client_of) {
    request_.client_address = server_->clients.client_of(request_);
  }
  close_after_write_ = !parser.keep_alive();

  const router::match match = server_->routes.find(request_.method, request_.path);
  if (match.found == nullptr) {
    return refuse(match.status, match.status == 404 ? "no such page" : "method not allowed",
                  match.allow);
  }
  route_ = match.found;
  const bool has_body =
      parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
  if (has_body && route_->max_body_bytes == 0) return refuse(413, "body not allowed");
  if (!has_body) return dispatch();
  if (parser.chunked()) return refuse(411, "chunked body: send Content-Length");
  if (*parser.content_length() > route_->max_body_bytes) return refuse(413, "body too large");
  body_left_ = static_cast<std::size_t>(*parser.content_length());
  request_.body.reserve(body_left_);
  phase_ = phase::body;
  const auto expect = request_.header("Expect");
  if (expect &&
      beast::iequals(beast::string_view(expect->data(), expect->size()), "100-continue") &&
      buffer_.size() < body_left_) {
    interim_ = "HTTP/1.1 100 Continue\r\n\r\n";
    set_deadline(net::steady_timer::clock_type::now() + server_->limits.write_timeout);
    net::async_write(socket_, net::buffer(interim_),
                     [self = shared_from_this()](const boost::system::error_code& e, std::size_t) {
                       if (e) return self->close();
                       self->take_body();
                     });
    return;
  }
  take_body();
}

void connection::take_body() {
  const std::size_t take = std::min(body_left_, buffer_.size());
  request_.body.append(received().substr(0, take));
  buffer_.consume(take);
  body_left_ -= take;
  if (body_left_ > 0) return read_more();
  dispatch();
}

void connection::dispatch() {
  phase_ = phase::handling;
  set_deadline(net::steady_timer::time_point::max());
  auto shared = std::make_shared<responder::state>();
  // The guard keeps the server running while a route answers later.
  shared->deliver = [self = shared_from_this(),
                     work = net::make_work_guard(server_->io)](response answer) mutable {
    // The answer's sending holds the connection from here on: a route that keeps its
    // responder after answering does not keep the connection.
    const auto executor = self->socket_.get_executor();
    net::post(executor, [self = std::move(self), answer = std::move(answer)]() mutable {
      self->send(std::move(answer));
    });
    work.reset();
  };
  const responder respond(std::move(shared));
  try {
    route_->handle(request_, respond);
  } catch (const std::exception&) {
    respond(response(500, "text/plain", "internal error\n"));
  }
}

void connection::send(response answer) {
  namespace bhttp = beast::http;
  if (phase_ != phase::handling && phase_ != phase::head && phase_ != phase::body &&
      phase_ != phase::waiting) {
    return;
  }
  if (answer.status >= 400) {
    // Refusals of the core were logged already; a route's are logged here.
    if (phase_ == phase::handling) {
      server_->log_refusal(answer.status, printable(request_.method + " " + request_.target),
                           who());
    }
    close_after_write_ = true;
  }
  server_->figures.answered(route_ ? route_->index : server_->routes.labels().size(), answer.status,
                            net::steady_timer::clock_type::now() - handling_since_);
  if (stopping_) close_after_write_ = true;
  answer_ = {};
  answer_.version(11);
  answer_.result(static_cast<unsigned>(answer.status));
  for (auto& [name, value] : answer.headers) answer_.insert(name, value);
  for (const auto& [name, value] : server_->routes.default_headers()) {
    if (answer_.find(name) == answer_.end()) answer_.insert(name, value);
  }
  const bool bodiless = answer.status == 204 || answer.status == 304 || answer.status < 200;
  if (!bodiless) answer_.content_length(answer.body.size());
  if (!bodiless && !request_.is_head()) answer_.body() = std::move(answer.body);
  if (close_after_write_) answer_.set(bhttp::field::connection, "close");
  phase_ = phase::writing;
  if (!no_delay_) {
    // Only a connection that gets an answer needs it: set then, not for every one accepted.
    no_delay_ = true;
    beast::error_code ignored;
    socket_.set_option(net::ip::tcp::no_delay(true), ignored);
  }
  set_deadline(net::steady_timer::clock_type::now() + server_->limits.write_timeout);
  bhttp::async_write(socket_, answer_,
                     [self = shared_from_this()](const boost::system::error_code& error,
                                                 std::size_t) { self->on_written(error); });
}

void connection::on_written(const boost::system::error_code& error) {
  if (error) return close();
  if (close_after_write_) return linger();
  request_start_ = net::steady_timer::clock_type::now();
  if (!stopping_) server_->registry.idle(this);
  next_request();
}

std::string connection::who() const {
  if (request_.client_address.empty() || request_.client_address == peer_address_) {
    return peer_address_;
  }
  return request_.client_address + " via " + peer_address_;
}

void connection::refuse(int status, const char* reason, const std::string& allow) {
  server_->log_refusal(status, reason, who());
  response answer(status, "text/plain", std::string(reason) + "\n");
  if (!allow.empty()) answer.set("Allow", allow);
  close_after_write_ = true;
  send(std::move(answer));
}

void connection::linger() {
  if (phase_ != phase::closing) {
    phase_ = phase::closing;
    server_->registry.busy(this);
    beast::error_code ignored;
    socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    set_deadline(net::steady_timer::clock_type::now() + LINGER_TIME);
  }
  if (discarded_ >= LINGER_BYTES) return close();
  buffer_.clear();
  socket_.async_read_some(
      buffer_.prepare(1024),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
        if (error) return self->close();
        self->discarded_ += bytes;
        self->linger();
      });
}

void connection::close() {
  phase_ = phase::closing;
  closed_ = true;
  beast::error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
}

void connection::set_deadline(net::steady_timer::time_point at) {
  deadline_ = at;
  // A wait that ends no later goes on to the new deadline when it ends.
  if (timer_pending_ && timer_.expiry() <= at) return;
  arm_timer(at);
}

void connection::arm_timer(net::steady_timer::time_point at) {
  // Setting the expiry cancels a wait pending; its handler comes back aborted.
  timer_.expires_at(at);
  timer_pending_ = true;
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    self->on_timer(error);
  });
}

void connection::on_timer(const boost::system::error_code& error) {
  if (error == net::error::operation_aborted || closed_) return;
  timer_pending_ = false;
  if (net::steady_timer::clock_type::now() < deadline_) return arm_timer(deadline_);
  on_deadline();
}

void connection::on_deadline() {
  if (phase_ == phase::head || phase_ == phase::body) {
    server_->log_refusal(408, "request not complete in time", peer_address_);
    server_->figures.refused(refusal::timed_out);
  } else if (phase_ == phase::waiting && first_request_) {
    server_->log_refusal(408, "no request in time", peer_address_);
    server_->figures.refused(refusal::timed_out);
  }
  close_unanswered();
}

void connection::close_unanswered() {
  if (first_request_ && phase_ != phase::closing) {
    // Nothing was answered on it, so nothing can be lost: a reset instead of the closing
    // handshake. The kernel frees the socket at once and keeps no TIME_WAIT entry, which
    // matters when a flood has thousands of such connections closed a second.
    beast::error_code ignored;
    socket_.set_option(net::socket_base::linger(true, 0), ignored);
  }
  close();
}

}  // namespace talmeric::http
