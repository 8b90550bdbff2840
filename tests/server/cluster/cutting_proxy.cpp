#include "tests/server/cluster/cutting_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <utility>
#include <vector>

namespace talmeric::service::testing {

namespace {

// The start-up requests that precede the start-up message proper: SSL and GSSAPI
// encryption (answered with one byte; the tests' URLs ask for neither).
constexpr std::uint32_t SSL_REQUEST = 80877103;
constexpr std::uint32_t GSS_REQUEST = 80877104;

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One proxied connection.
struct relay {
  int client = -1;
  int server = -1;
  bool startup = true;
  // Client bytes of a message not yet whole.
  std::string pending;
  // A Bind of the armed statement came since the last Sync.
  bool named_bind = false;
  // Messages held back instead of sent (withhold).
  bool holding = false;
  std::string held;
};

// A server side whose client was cut off: the server finishes what it was sent, and what
// it answers goes nowhere.
struct orphan {
  int server = -1;
  // Held back until released; released is set once sent.
  std::string held;
  bool released = false;
};

}  // namespace

cutting_proxy::cutting_proxy(std::uint16_t server_port) : server_port_(server_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

cutting_proxy::~cutting_proxy() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  close_fd(listener_);
  close_fd(wake_[0]);
  close_fd(wake_[1]);
}

void cutting_proxy::release_withheld() {
  {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

void cutting_proxy::arm(cut how, const std::string& statement) {
  std::lock_guard lock(mutex_);
  armed_ = true;
  how_ = how;
  statement_ = statement;
}

void cutting_proxy::serve() {
  std::list<relay> links;
  std::vector<orphan> orphans;
  const auto end_link = [&](std::list<relay>::iterator it) {
    close_fd(it->client);
    close_fd(it->server);
    return links.erase(it);
  };
  // Forwards the client's whole messages, watching for the armed statement's commit.
  // False when the link is to end.
  const auto from_client = [&](relay& l) {
    for (;;) {
      std::size_t size = 0;
      char type = 0;
      if (l.startup) {
        if (l.pending.size() < 8) return true;
        size = big_endian(l.pending, 0);
      } else {
        if (l.pending.size() < 5) return true;
        type = l.pending[0];
        size = 1 + big_endian(l.pending, 1);
      }
      if (l.pending.size() < size) return true;
      if (l.startup) {
        const std::uint32_t code = big_endian(l.pending, 4);
        l.startup = code == SSL_REQUEST || code == GSS_REQUEST;
      } else if (type == 'B') {
        // Bind: the portal's name, then the statement's, each ended by a zero byte.
        const std::size_t portal_end = l.pending.find('\0', 5);
        const std::size_t name_end = l.pending.find('\0', portal_end + 1);
        const std::string name = l.pending.substr(portal_end + 1, name_end - portal_end - 1);
        std::lock_guard lock(mutex_);
        if (armed_ && name == statement_) {
          l.named_bind = true;
          l.holding = l.holding || how_ == cut::withhold;
        }
      } else if (type == 'S') {
        std::unique_lock lock(mutex_);
        if (armed_ && l.named_bind) {
          armed_ = false;
          const cut how = how_;
          lock.unlock();
          cut_made_ = true;
          if (how == cut::before_sync) return false;
          if (how == cut::after_sync) {
            // The Sync goes to the server, which commits; the client hears nothing more.
            send_all(l.server, l.pending.data(), size);
            orphans.push_back({l.server, {}, true});
          } else {
            orphans.push_back({l.server, l.held + l.pending.substr(0, size), false});
          }
          l.server = -1;
          return false;
        }
        l.named_bind = false;
      }
      if (l.holding) {
        l.held.append(l.pending, 0, size);
      } else if (!send_all(l.server, l.pending.data(), size)) {
        return false;
      }
      l.pending.erase(0, size);
    }
  };

  char buffer[65536];
  while (!stopping_) {
    std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const relay& l : links) {
      watched.push_back({l.client, POLLIN, 0});
      watched.push_back({l.server, POLLIN, 0});
    }
    for (const orphan& o : orphans) watched.push_back({o.server, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) {
      char byte = 0;
      if (::read(wake_[0], &byte, 1) != 1 || stopping_) break;
      std::lock_guard lock(mutex_);
      if (std::exchange(release_, false)) {
        for (orphan& o : orphans) {
          if (o.released) continue;
          send_all(o.server, o.held.data(), o.held.size());
          o.released = true;
        }
      }
    }
    const std::size_t polled_links = links.size();
    const std::size_t polled_orphans = orphans.size();
    if (watched[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(server_port_);
      if (client >= 0 && server >= 0 && !refusing_ &&
          ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        relay& added = links.emplace_back();
        added.client = client;
        added.server = server;
      } else {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
      }
    }
    // The links and orphans as they were when poll() was called, in the same order; new
    // orphans are only ever added at the end.
    std::size_t at = 2;
    auto it = links.begin();
    for (std::size_t n = 0; n < polled_links; ++n) {
      const short client_events = watched[at].revents;
      const short server_events = watched[at + 1].revents;
      at += 2;
      bool keep = true;
      if (client_events != 0) {
        const ssize_t got = ::recv(it->client, buffer, sizeof buffer, 0);
        keep = got > 0;
        if (keep) {
          it->pending.append(buffer, static_cast<std::size_t>(got));
          keep = from_client(*it);
        }
      }
      if (keep && server_events != 0) {
        const ssize_t got = ::recv(it->server, buffer, sizeof buffer, 0);
        keep = got > 0 && send_all(it->client, buffer, static_cast<std::size_t>(got));
      }
      it = keep ? std::next(it) : end_link(it);
    }
    std::vector<orphan> kept;
    for (std::size_t n = 0; n < orphans.size(); ++n) {
      orphan& o = orphans[n];
      if (n < polled_orphans && watched[at + n].revents != 0) {
        const ssize_t got = ::recv(o.server, buffer, sizeof buffer, 0);
        if (got > 0 && o.released && !o.held.empty()) withheld_answered_ = true;
        if (got <= 0) {
          ::close(o.server);
          continue;
        }
      }
      kept.push_back(std::move(o));
    }
    orphans.swap(kept);
  }
  while (!links.empty()) end_link(links.begin());
  for (const orphan& o : orphans) ::close(o.server);
}

}  // namespace talmeric::service::testing
