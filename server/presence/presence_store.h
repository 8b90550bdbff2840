// Where the service keeps the clients that asked for the presence page lately.
//
// The HTTP side only sees this interface, so the in-memory tracker can be replaced by one
// on a shared server when several service machines must count the same clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace talmeric::service {

using steady_time = std::chrono::steady_clock::time_point;
using steady_clock_source = std::function<steady_time()>;

class presence_store {
 public:
  // A client counts as online for this long after its last request.
  static constexpr std::chrono::seconds ONLINE_WINDOW{30};

  virtual ~presence_store() = default;

  // Marks client (a key the HTTP side derived: its cookie, or its address when it sent
  // none) as seen now and returns the number of clients online, itself included.
  virtual std::size_t seen(const std::string& client) = 0;
  // For a client that sent no cookie (client: the one it is given now): marks it as seen
  // only when no cookie-less client from address was counted within the last
  // ONLINE_WINDOW, so one that drops cookies counts once, not once per request. Returns
  // the number of clients online.
  virtual std::size_t seen_without_cookie(const std::string& client,
                                          const std::string& address) = 0;
  // The number of distinct clients seen within the last ONLINE_WINDOW.
  virtual std::size_t online() = 0;
  // True when a call may wait on another server (and so must not be made on an HTTP
  // thread); false for one that answers from this process's memory at once.
  virtual bool is_remote() const { return false; }
};

}  // namespace talmeric::service
