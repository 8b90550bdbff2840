// The shared-results routes, apart from any HTTP library: one typed entry point per
// route, registered on the router by the service; status, headers and body out.
//
//   POST /results        a result (JSON, at most 8 KiB): 201 with its page and standing,
//                        422 with the reason when it is not consistent, 409 for an id
//                        already stored, 429 past the per-address limit, 503 when the
//                        store fails (nothing is stored then)
//   GET  /results        HTML: the histogram and the per-model table; model=TEXT,
//                        from=YYYY-MM-DD, to=YYYY-MM-DD (inclusive),
//                        sort=results|median|best|model
//   GET  /results/ID     HTML: one result, its phases and its mark on the histogram
//   GET  /results.json   the /results figures and one page of results, best first;
//                        page=N (from 1), page_size=N (at most 1000), and the filters
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/rate_limiter.h"
#include "server/results/results_index.h"
#include "server/results/results_pages.h"
#include "server/results/results_store.h"

namespace talmeric::service {

struct results_answer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct results_settings {
  // Results stored from one client address per hour.
  std::size_t submissions_per_hour = 20;
  // Submissions refused from one client address per hour (not consistent, id stored
  // already): a separate, larger allowance, so that a client's mistakes do not use up what
  // it may store, while a flood of bad ones is still cut off.
  std::size_t refused_submissions_per_hour = 100;
  // The per-model table of /results shows at most this many rows.
  std::size_t model_rows = 100;
  std::function<std::int64_t()> unix_now = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  rate_limiter::clock_source steady_now = [] { return std::chrono::steady_clock::now(); };
};

class results_routes {
 public:
  static constexpr std::size_t MAX_PAGE_SIZE = 1000;

  results_routes(results_store& store, results_settings settings = {});

  // Reads every stored result into memory. False, with the reason in error, when the
  // store cannot be read.
  bool load(std::string& error);

  // Reads into memory the results stored since the last read, by this instance or by
  // others sharing the store. False when the store could not be read.
  bool catch_up();

  // POST /results: body from client (its address, for the limits).
  results_answer submit(const std::string& body, const std::string& client);
  // GET /results (as_json false) and /results.json, by their query (as sent).
  results_answer list(std::string_view query, bool as_json);
  // GET /results/ID.
  results_answer one(std::string_view id);

  // Results known to this instance (read in from the store).
  std::size_t known() const { return index_.size(); }

  // Pages kept now (for the tests).
  std::size_t kept_pages();

 private:
  results_answer make_list_page(const results_view& view, bool as_json, std::size_t page,
                                std::size_t page_size);

  // Pages already made, while no result has come in since: a filtered page takes a pass
  // over every result, a repeated one need not. They are kept by what they show (the
  // parameters read, decoded and checked), not by the query as sent: parameters the
  // pages do not know, or another spelling of the same, make no new entry.
  static constexpr std::size_t MAX_CACHED_PAGES = 256;
  std::optional<results_answer> cached(const std::string& key);
  void remember(const std::string& key, const results_answer& answer);

  results_store& store_;
  results_settings settings_;
  rate_limiter limiter_;          // stored results
  rate_limiter refused_limiter_;  // refused submissions
  results_index index_;
  std::mutex catch_up_mutex_;
  std::int64_t read_up_to_ = 0;  // the store's position of the last result in index_
  std::mutex cache_mutex_;
  std::size_t cached_for_ = 0;  // the number of results the cached pages show
  std::unordered_map<std::string, results_answer> cache_;
};

}  // namespace talmeric::service
