// Where the service keeps its use counts.
//
// The HTTP side only sees this interface, so the SQLite store can be replaced by one on a
// shared database server when several service machines must share their counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talmeric::service {

struct use_counts {
  std::int64_t today = 0;
  std::int64_t total = 0;
};

// One use to count: of counter id on day (a local calendar day, "YYYY-MM-DD").
struct use_request {
  std::string id;
  std::string day;
  // The front's id of the request that asked for it (nginx's $request_id), empty when
  // none. A store shared by several instances counts a use with an id it has recorded
  // already not again, but answers the counts it recorded then: the front may send the
  // same request to a second instance when it cannot tell whether the first counted it.
  std::string request_id = {};
};

// What became of one use of a batch.
struct use_outcome {
  // Its counts when it is counted (or was, under its request id, before).
  std::optional<use_counts> counts;
  // Without counts: false when it is certainly not counted, true when that could not be
  // learnt (the database stopped answering while the batch was being committed).
  bool unknown = false;
};

class count_store {
 public:
  virtual ~count_store() = default;

  // Counts every use of the batch, in order, in one transaction, and returns for each the
  // counts that include it (and the uses before it in the batch): uses of its id on its
  // day and uses of its id in all. Concurrent callers never lose a use. Empty when the
  // batch could not be recorded; then none of it was, unless record_batch would have told
  // that its outcome is unknown.
  virtual std::optional<std::vector<use_counts>> record_uses(std::span<const use_request> uses) = 0;

  // The same, with each use's outcome (as many as uses). A store whose commit can end
  // without an answer (a database across a network) tells there whether a use it could
  // not confirm was counted; a local one knows.
  virtual std::vector<use_outcome> record_batch(std::span<const use_request> uses) {
    std::optional<std::vector<use_counts>> counts = record_uses(uses);
    std::vector<use_outcome> outcomes(uses.size());
    if (counts && counts->size() == uses.size()) {
      for (std::size_t i = 0; i < uses.size(); ++i) outcomes[i].counts = (*counts)[i];
    }
    return outcomes;
  }

  // One use alone.
  std::optional<use_counts> record_use(std::string_view id, std::string_view day) {
    const use_request use{std::string(id), std::string(day)};
    std::optional<std::vector<use_counts>> counts = record_uses(std::span(&use, 1));
    if (!counts || counts->size() != 1) return std::nullopt;
    return counts->front();
  }
};

}  // namespace talmeric::service
