/*
 * Answers the shared-results requests and keeps the in-memory index level with the store. A
 * submission passes the size check, two per-client limits and the parser before it is stored; the
 * index is then filled by reading the store back, never from the submission directly. Lists are
 * answered from the index through a small cache that is valid for one number of results, while a
 * single result is read from the store and placed among the others by the index. catch_up_mutex_
 * guards the read position and cache_mutex_ the cached pages, and neither is held while a page is
 * built.
 */
#include "server/results/results_routes.h"

#include <charconv>

#include "server/http/message.h"
#include "server/metrics/store_figures.h"
#include "server/results/markup.h"
#include "server/results/results_pages.h"

namespace talmeric::service {

namespace {

// Counted in bytes after decoding. A longer text is ignored, which also bounds the length of a
// cache key.
constexpr std::size_t MAX_MODEL_TEXT = 128;
constexpr std::size_t DEFAULT_PAGE_SIZE = 100;
constexpr std::int64_t DAY_SECONDS = 24 * 60 * 60;

// The first value of name in query, decoded; empty when absent or badly encoded.
std::string query_value(std::string_view query, std::string_view name) {
  return http::query_value(query, name).value_or(std::string());
}

// Accepts only a text that is a decimal number from start to end. Empty text, "0", "-3", "12x" and
// a number too large for size_t give the fallback, while a valid number above high is lowered to
// it: "2500" with high 1000 gives 1000. Callers rely on never getting 0.
std::size_t positive_number(const std::string& text, std::size_t fallback, std::size_t high) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return fallback;
  return std::min(value, high);
}

// The form an id must have, 32 lowercase hex digits, checked before the store is asked.
bool is_result_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

results_answer text_answer(int status, const std::string& message) {
  return {status, "text/plain; charset=utf-8", message + "\n", {}};
}

// A parameter that is missing or not valid is left out of the view and not reported, so a bad
// query still gets a page, with that filter off or the default order.
results_view view_of(std::string_view query) {
  results_view view;
  std::string model = query_value(query, "model");
  if (model.size() <= MAX_MODEL_TEXT) view.filter.model_text = std::move(model);
  const std::string from = query_value(query, "from");
  if (const auto day = parse_day(from)) {
    view.filter.from = *day;
    view.from_day = from;
  }
  const std::string to = query_value(query, "to");
  if (const auto day = parse_day(to)) {
    // The day asked for is included but the filter's end is exclusive, so the end moves to the
    // start of the next day: a day starting at second 86400 ends the range at 172800.
    view.filter.to = *day + DAY_SECONDS;
    view.to_day = to;
  }
  const std::string sort = query_value(query, "sort");
  for (model_order order :
       {model_order::results, model_order::median, model_order::best, model_order::model}) {
    if (sort == order_name(order)) view.order = order;
  }
  return view;
}

}  // namespace

// The limiters read settings_, not the parameter, which has been moved from by then. This depends
// on settings_ being declared before them in the class. The store is held by reference and must
// outlive this object.
results_routes::results_routes(results_store& store, results_settings settings)
    : store_(store),
      settings_(std::move(settings)),
      limiter_(settings_.submissions_per_hour, std::chrono::hours(1), settings_.steady_now),
      refused_limiter_(settings_.refused_submissions_per_hour, std::chrono::hours(1),
                       settings_.steady_now) {}

bool results_routes::load(std::string& error) {
  // The read position starts at 0, so the first catch_up() reads the whole store. An empty store
  // counts as success.
  if (catch_up()) return true;
  error = "the stored results could not be read";
  return false;
}

bool results_routes::catch_up() {
  // One reader at a time: each row is read, and put in the index, once.
  std::lock_guard lock(catch_up_mutex_);
  std::vector<result_row> rows;
  const bool read = store_.for_each_row_after(
      read_up_to_, [&rows](const result_row& row) { rows.push_back(row); });
  // Rows handed over before a read failed are indexed too: read_up_to_ has already moved past
  // them, so dropping them here would keep them out of the index.
  if (rows.size() == 1) {
    index_.add(rows.front());
  } else if (!rows.empty()) {
    index_.add_all(rows);
  }
  if (read) {
    metrics::stores().answered(metrics::store::results);
  } else {
    metrics::stores().failed(metrics::store::results);
  }
  return read;
}

results_answer results_routes::submit(const std::string& body, const std::string& client) {
  // Comes before either limit, so an oversized body uses up none of the client's allowance.
  if (body.size() > MAX_RESULT_BYTES) {
    return text_answer(413, "a result is at most " + std::to_string(MAX_RESULT_BYTES) + " bytes");
  }
  const auto too_many = [](std::size_t limit, const std::string& what) {
    results_answer refused = text_answer(429, "at most " + std::to_string(limit) + " " + what +
                                                  " per hour are taken from one address");
    // The limits count over one hour, so 3600 seconds is the longest wait.
    refused.headers.emplace_back("Retry-After", "3600");
    return refused;
  };
  // Only looks and takes nothing; refuse() does the counting. A client that has used up its
  // refusals is turned away here even with a valid result.
  if (!refused_limiter_.has_room(client)) {
    return too_many(settings_.refused_submissions_per_hour, "refused results");
  }
  // A place is taken now, so that concurrent submissions cannot all pass; it is given back
  // unless the result is stored.
  if (!limiter_.allow(client)) {
    return too_many(settings_.submissions_per_hour, "results");
  }
  // For mistakes of the client: returns the place among stored results and counts the attempt
  // against the refused ones instead.
  const auto refuse = [&](int status, const std::string& reason) {
    limiter_.give_back(client);
    refused_limiter_.allow(client);
    return text_answer(status, reason);
  };
  std::string reason;
  const std::optional<result_document> result = parse_result(body, reason);
  if (!result) return refuse(422, reason);

  const std::int64_t now = settings_.unix_now();
  switch (store_.add(*result, now)) {
    case store_outcome::duplicate_id:
      return refuse(409, "a result with this id is stored already");
    case store_outcome::failed: {
      metrics::stores().failed(metrics::store::results);
      // The store failed, not the client, so the place is given back and no refusal is counted.
      limiter_.give_back(client);
      results_answer failed = text_answer(503, "the result could not be stored");
      failed.headers.emplace_back("Retry-After", "5");
      return failed;
    }
    case store_outcome::unknown: {
      // The database stopped answering during the commit: the result may be stored, so
      // its place is kept, and the answer is not the 503 that says nothing was stored.
      metrics::stores().failed(metrics::store::results);
      return text_answer(504, "whether the result was stored is not known");
    }
    case store_outcome::stored:
      break;
  }
  // Read back from the store with whatever else came in since, so that the index holds
  // each result once. Should that read fail, the result is shown from the next read on.
  catch_up();
  // Asked by score and model, not by id, so there is an answer even when the row has not reached
  // the index yet.
  const result_standing standing = index_.standing(result->final_score, result->processor_model);
  results_answer created{
      201, "application/json", submitted_json(result->id, standing, result->processor_model), {}};
  created.headers.emplace_back("Location", "/results/" + result->id);
  return created;
}

// The cached pages share one result count. When the index has another count they are dropped
// together, and the new count is recorded so that pages made from now on can be kept.
std::optional<results_answer> results_routes::cached(const std::string& key) {
  const std::size_t results = index_.size();
  std::lock_guard lock(cache_mutex_);
  if (cached_for_ != results) {
    cache_.clear();
    cached_for_ = results;
    return std::nullopt;
  }
  const auto found = cache_.find(key);
  if (found == cache_.end()) return std::nullopt;
  return found->second;
}

void results_routes::remember(const std::string& key, const results_answer& answer) {
  std::lock_guard lock(cache_mutex_);
  // A full cache is emptied as a whole, which needs no record of which page was used last.
  if (cache_.size() >= MAX_CACHED_PAGES) cache_.clear();
  cache_[key] = answer;
}

std::size_t results_routes::kept_pages() {
  std::lock_guard lock(cache_mutex_);
  return cache_.size();
}

results_answer results_routes::list(std::string_view query, bool as_json) {
  // Results only grow: a page made for as many results as there are now is still right.
  const std::size_t results_now = index_.size();
  const results_view view = view_of(query);
  // Both stay 0 for HTML, so a page number in an HTML query does not create another cache entry.
  std::size_t page = 0, page_size = 0;
  if (as_json) {
    // With at most 1000 rows a page, this cap keeps the offset computed later below 10^12, well
    // within 64 bits.
    page = positive_number(query_value(query, "page"), 1, 1'000'000'000);
    page_size = positive_number(query_value(query, "page_size"), DEFAULT_PAGE_SIZE, MAX_PAGE_SIZE);
  }
  // Built from the checked values with a zero byte between them. Without separators, page 1 of
  // size 23 and page 12 of size 3 would both end in 123.
  std::string key = as_json ? "json" : "html";
  for (const std::string_view part :
       {std::string_view(view.filter.model_text), std::string_view(view.from_day),
        std::string_view(view.to_day), std::string_view(order_name(view.order))}) {
    key += '\0';
    key += part;
  }
  key += '\0' + std::to_string(page) + '\0' + std::to_string(page_size);
  if (std::optional<results_answer> answer = cached(key)) return *answer;
  results_answer answer = make_list_page(view, as_json, page, page_size);
  {
    std::lock_guard lock(cache_mutex_);
    // If results came in meanwhile and another request moved the cache on, say from 500 to 501,
    // this page may lack the newest one. It is still sent but not kept.
    if (cached_for_ != results_now) return answer;
  }
  remember(key, answer);
  return answer;
}

results_answer results_routes::make_list_page(const results_view& view, bool as_json,
                                              std::size_t page, std::size_t page_size) {
  const results_summary summary = index_.summarize(view.filter, view.order, settings_.model_rows);
  // Returns before the offset is computed, because page is 0 for HTML and page - 1 would wrap
  // around.
  if (!as_json) return {200, UTF8_HTML, results_page(summary, view), {}};
  std::size_t matching = 0;
  // Pages count from 1, so page 3 of size 100 starts at offset 200.
  const std::vector<result_row> rows =
      index_.page(view.filter, (page - 1) * page_size, page_size, matching);
  return {200, "application/json", results_json(summary, rows, matching, page, page_size), {}};
}

results_answer results_routes::one(std::string_view id) {
  if (!is_result_id(id)) return text_answer(404, "no such result");
  bool failed = false;
  const std::optional<stored_result> stored = store_.find(std::string(id), failed);
  // Told apart from an unknown id: a failed read is a 503 worth trying again, not a 404.
  if (failed) {
    metrics::stores().failed(metrics::store::results);
    results_answer answer = text_answer(503, "the result could not be read");
    answer.headers.emplace_back("Retry-After", "5");
    return answer;
  }
  if (!stored) return text_answer(404, "no such result");
  const result_standing standing =
      index_.standing(stored->result.final_score, stored->result.processor_model);
  // No filter and a limit of 0 models: the page uses only the total and the histogram of this
  // summary.
  const results_summary all = index_.summarize({}, model_order::results, 0);
  return {200, UTF8_HTML, result_page(*stored, standing, all), {}};
}

}  // namespace talmeric::service
