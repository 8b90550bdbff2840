// Where the service keeps the shared benchmark results.
//
// The HTTP side only sees this interface, so the results can live in the same database
// as the counts, whichever that is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/results/result_document.h"
#include "server/results/results_index.h"

namespace talmeric::service {

struct stored_result {
  result_document result;
  std::int64_t submitted_at = 0;  // Unix seconds
};

// failed: nothing of it is stored. unknown: the database stopped answering while the
// result was being committed and could not be asked again in time; it may be stored.
enum class store_outcome { stored, duplicate_id, failed, unknown };

class results_store {
 public:
  virtual ~results_store() = default;

  // Stores result as submitted at submitted_at, all of it or (on failure) nothing.
  virtual store_outcome add(const result_document& result, std::int64_t submitted_at) = 0;

  // The result with id. Empty when there is none; failed is set when the store could not
  // be read.
  virtual std::optional<stored_result> find(const std::string& id, bool& failed) = 0;

  // Hands the row of each result stored after position (0: before the first) to each, in
  // the order they were stored, and moves position past the last one handed. Rows that
  // are visible to a reader are visible in that order (a result stored later never shows
  // before one stored earlier), so reading on from position misses none. False when the
  // store could not be read; the rows handed until then count as read.
  virtual bool for_each_row_after(std::int64_t& position,
                                  const std::function<void(const result_row&)>& each) = 0;

  // Hands every stored result's row to each, oldest first. False when the store could not
  // be read.
  bool for_each_row(const std::function<void(const result_row&)>& each) {
    std::int64_t position = 0;
    return for_each_row_after(position, each);
  }
};

}  // namespace talmeric::service
