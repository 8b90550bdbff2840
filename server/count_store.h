// Where the service keeps its use counts.
//
// The HTTP side only sees this interface, so the SQLite store can be replaced by one on a
// shared database server when several service machines must share their counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talmeric::service {

struct use_counts {
  std::int64_t today = 0;
  std::int64_t total = 0;
};

class count_store {
 public:
  virtual ~count_store() = default;

  // Counts one use of id on day (a local calendar day, "YYYY-MM-DD") and returns the
  // counts that include it: uses of id on that day and uses of id in all. Both
  // increments happen in one transaction, so concurrent callers never lose a use.
  // Empty when the store could not record the use.
  virtual std::optional<use_counts> record_use(std::string_view id, std::string_view day) = 0;
};

}  // namespace talmeric::service
