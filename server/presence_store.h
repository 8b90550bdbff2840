// Where the service keeps the clients that asked for the presence page lately.
//
// The HTTP side only sees this interface, so the in-memory tracker can be replaced by one
// on a shared server when several service machines must count the same clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace talmeric::service {

class presence_store {
 public:
  // A client counts as online for this long after its last request.
  static constexpr std::chrono::seconds ONLINE_WINDOW{30};

  virtual ~presence_store() = default;

  // Marks client (a key the HTTP side derived: its cookie, or its address when it sent
  // none) as seen now and returns the number of clients online, itself included.
  virtual std::size_t seen(const std::string& client) = 0;
  // The number of distinct clients seen within the last ONLINE_WINDOW.
  virtual std::size_t online() = 0;
};

}  // namespace talmeric::service
