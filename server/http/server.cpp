#include "server/http/server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <thread>

#include "server/http/connection.h"

namespace talmeric::http {

bool connection_registry::admit(const std::string& address, std::size_t max_per_address) {
  std::lock_guard lock(mutex_);
  std::size_t& count = per_address_[address];
  if (count >= max_per_address) {
    if (count == 0) per_address_.erase(address);
    return false;
  }
  ++count;
  return true;
}

void connection_registry::add(const std::shared_ptr<connection>& c) {
  std::lock_guard lock(mutex_);
  open_.emplace(c.get(), c);
  c->place().owner = c.get();
  idle_.push_back(c->place());
}

void connection_registry::remove(connection* c, const std::string& address) {
  std::lock_guard lock(mutex_);
  if (c->place().is_linked()) idle_.erase(idle_.iterator_to(c->place()));
  open_.erase(c);
  leaving_.erase(c);
  const auto at = per_address_.find(address);
  if (at != per_address_.end() && --at->second == 0) per_address_.erase(at);
}

void connection_registry::idle(connection* c) {
  std::lock_guard lock(mutex_);
  if (c->place().is_linked()) idle_.erase(idle_.iterator_to(c->place()));
  idle_.push_back(c->place());
}

void connection_registry::busy(connection* c) {
  std::lock_guard lock(mutex_);
  if (c->place().is_linked()) idle_.erase(idle_.iterator_to(c->place()));
}

std::vector<std::shared_ptr<connection>> connection_registry::take_longest_idle(std::size_t count) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<connection>> oldest;
  while (oldest.size() < count && !idle_.empty()) {
    connection* c = idle_.front().owner;
    idle_.pop_front();
    // One being destroyed waits in remove() for this lock: it is skipped.
    if (auto strong = open_[c].lock()) {
      leaving_.insert(c);
      oldest.push_back(std::move(strong));
    }
  }
  return oldest;
}

std::vector<std::shared_ptr<connection>> connection_registry::all() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<connection>> list;
  list.reserve(open_.size());
  for (const auto& [c, weak] : open_) {
    if (auto strong = weak.lock()) list.push_back(std::move(strong));
  }
  return list;
}

void connection_registry::stay(connection* c) {
  std::lock_guard lock(mutex_);
  leaving_.erase(c);
}

std::size_t connection_registry::staying() {
  std::lock_guard lock(mutex_);
  return open_.size() - leaving_.size();
}

std::size_t connection_registry::size() {
  std::lock_guard lock(mutex_);
  return open_.size();
}

server::impl::impl(router r, struct limits l, log_sink sink, client_rules c)
    : routes(std::move(r)),
      figures(routes.labels()),
      limits(l),
      clients(std::move(c)),
      log(std::move(sink), l.log_lines_per_second),
      acceptor(accept_io),
      accept_retry(accept_io) {}

void server::impl::log_refusal(int status, const std::string& reason, const std::string& peer) {
  log.write(std::to_string(status) + " " + reason + " (" + peer + ")");
}

void server::impl::accept() {
  acceptor.async_wait(net::ip::tcp::acceptor::wait_read,
                      [self = shared_from_this()](const boost::system::error_code& error) {
                        if (error || self->stopping) return;
                        self->accept_waiting();
                      });
}

void server::impl::accept_waiting() {
  // Everything waiting in the kernel's queue is taken on each wake-up, not one connection
  // a round: the queue is first in, first out, and a normal client waits behind all of a
  // flood's connections that came before it. A bounded number at a time, so that a stop
  // is seen even while a flood goes on.
  for (int taken = 0; taken < 1024 && !stopping; ++taken) {
    boost::system::error_code error;
    net::ip::tcp::socket socket(net::make_strand(io));
    net::ip::tcp::endpoint peer;
    acceptor.accept(socket, peer, error);
    if (error == net::error::would_block || error == net::error::try_again) break;
    if (error == net::error::no_descriptors || error == net::error::no_buffer_space ||
        error == net::error::no_memory) {
      // Out of file descriptors: make room and try again shortly.
      figures.refused(refusal::accept_failed);
      log_refusal(503, "cannot accept: " + error.message(), "-");
      make_room(1);
      accept_retry.expires_after(std::chrono::milliseconds(50));
      accept_retry.async_wait([self = shared_from_this()](const boost::system::error_code& e) {
        if (!e && !self->stopping) self->accept();
      });
      return;
    }
    if (!error) admit(std::move(socket), peer);
  }
  if (!stopping && acceptor.is_open()) accept();
}

void server::impl::make_room(std::size_t count) {
  for (const auto& idle : registry.take_longest_idle(count)) idle->evict();
}

void server::impl::admit(net::ip::tcp::socket socket, const net::ip::tcp::endpoint& peer) {
  boost::system::error_code ignored;
  net::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  std::string peer_address = address.to_string();
  // A trusted proxy brings every client behind it over its connections: it has an
  // allowance of its own, not one client's share.
  const bool proxy = clients.is_proxy && clients.is_proxy(peer_address);
  const std::size_t allowed = !proxy ? limits.max_connections_per_address
                              : limits.max_connections_per_proxy ? limits.max_connections_per_proxy
                                                                 : limits.max_connections;
  if (!registry.admit(peer_address, allowed)) {
    figures.refused(proxy ? refusal::per_proxy : refusal::per_address);
    log_refusal(503, "connection closed: too many from this address", peer_address);
    socket.close(ignored);
    return;
  }
  auto c = std::make_shared<connection>(shared_from_this(), std::move(socket),
                                        std::move(peer_address), peer.port(), proxy);
  // Past the cap the connection idle longest is closed, one for each new one.
  const std::size_t staying = registry.staying();
  if (staying >= limits.max_connections) make_room(staying - limits.max_connections + 1);
  // Evictions are picked on this thread only, so none reaches it halfway through its
  // start; the read it starts completes on the pool.
  registry.add(c);
  c->start();
}

void server::impl::stop() {
  if (stopping.exchange(true)) return;
  boost::system::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  for (const auto& c : registry.all()) c->request_stop();
  net::post(heartbeat_strand, [self = shared_from_this()] {
    for (const auto& task : self->heartbeats) task->timer.cancel();
    self->heartbeats.clear();
  });
  // The pool's run() returns once the last connection has ended.
  net::post(io, [self = shared_from_this()] { self->io_work.reset(); });
}

void server::impl::beat(const std::shared_ptr<heartbeat>& task) {
  if (stopping) return;
  task->beat();
  task->timer.expires_after(task->interval);
  task->timer.async_wait([self = shared_from_this(), task](const boost::system::error_code& error) {
    if (!error) self->beat(task);
  });
}

server::server(router routes, struct limits limits, log_sink log, client_rules clients)
    : impl_(std::make_shared<impl>(std::move(routes), limits, std::move(log), std::move(clients))) {
}

server::~server() {
  // Pending operations hold the shared state; ended here they let it go. A connection
  // still held elsewhere (by a late responder) keeps it alive until then.
  if (!impl_->running) {
    impl_->stop();
    impl_->accept_io.restart();
    impl_->accept_io.run_for(std::chrono::seconds(1));
    impl_->io.restart();
    impl_->io.run_for(std::chrono::seconds(2));
  }
  impl_->accept_io.stop();
  impl_->io.stop();
}

int server::bind(const std::string& address, int port) {
  if (port < 0 || port > 65535 || impl_->bound) return -1;
  boost::system::error_code error;
  const net::ip::address ip = net::ip::make_address(address, error);
  if (error) return -1;
  const net::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  if (error) return -1;
  // Plain SO_REUSEADDR, no SO_REUSEPORT: a second instance must not share the port.
  acceptor.set_option(net::socket_base::reuse_address(true), error);
  acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return -1;
  }
  acceptor.non_blocking(true, error);
  impl_->bound = true;
  impl_->accept();
  return acceptor.local_endpoint(error).port();
}

bool server::run() {
  if (!impl_->bound) return false;
  std::size_t threads = impl_->limits.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  impl_->io_work.emplace(impl_->io.get_executor());
  impl_->running = true;
  std::thread accepting([this] { impl_->accept_io.run(); });
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& t : pool) t.join();
  accepting.join();
  impl_->running = false;
  return true;
}

void server::stop() {
  // On the listener's strand, where accepting runs too.
  net::post(impl_->acceptor.get_executor(), [self = impl_] { self->stop(); });
}

bool server::is_running() const {
  return impl_->running;
}

std::size_t server::connections() const {
  return impl_->registry.size();
}

const traffic& server::figures() const {
  return impl_->figures;
}

void server::every(std::chrono::steady_clock::duration interval, std::function<void()> beat) {
  auto task = std::make_shared<impl::heartbeat>(
      impl::heartbeat{net::steady_timer(impl_->heartbeat_strand), interval, std::move(beat)});
  net::post(impl_->heartbeat_strand, [self = impl_, task] {
    if (self->stopping) return;
    self->heartbeats.push_back(task);
    self->beat(task);
  });
}

}  // namespace talmeric::http
