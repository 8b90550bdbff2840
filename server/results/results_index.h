// The shared results in memory, aggregated as they come in: every final score in order,
// and per processor model. The results pages are answered from here without reading the
// database, so they stay fast with a million results stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talmeric::service {

// What the index keeps of one result.
struct result_row {
  std::string id;
  std::int64_t submitted_at = 0;  // Unix seconds
  std::int64_t final_score = 0;
  std::string processor_model;
};

// Which results a page shows: those whose model contains model_text (ASCII letters
// compared regardless of case), submitted in [from, to) (Unix seconds).
struct results_filter {
  std::string model_text;
  std::optional<std::int64_t> from, to;
  bool is_empty() const { return model_text.empty() && !from && !to; }
};

// How the per-model table is ordered.
enum class model_order { results, median, best, model };

// Final scores in bins of equal width from low. Scores below low count in the first bin,
// scores past the last bin in the last one, so a few very old or very new machines do
// not squeeze the scale.
struct score_histogram {
  std::int64_t low = 0;
  std::int64_t width = 1;
  std::vector<std::size_t> counts;
  std::int64_t high() const { return low + width * static_cast<std::int64_t>(counts.size()); }
};

struct model_summary {
  std::string processor_model;
  std::size_t results = 0;
  std::int64_t median = 0;
  std::int64_t best = 0;
};

struct results_summary {
  std::size_t total = 0;
  score_histogram histogram;
  std::vector<model_summary> models;  // in the order asked for, at most the limit asked for
  std::size_t model_count = 0;        // all models among the results
};

// Where one final score stands among all results: how many scored less, and its place
// among the results of its model.
struct result_standing {
  std::size_t total = 0;
  std::size_t slower = 0;
  std::size_t model_place = 0;  // 1 is the best
  std::size_t model_total = 0;
};

class results_index {
 public:
  // The histogram aims at about this many bins.
  static constexpr std::size_t TARGET_BINS = 30;

  void add(const result_row& row);
  // Adds many rows at once, merging them into the sorted lists in one pass (reading a
  // million stored results at start-up, or the few other instances stored lately).
  void add_all(const std::vector<result_row>& rows);

  results_summary summarize(const results_filter& filter, model_order order,
                            std::size_t model_limit) const;

  // The standing of final_score among all results; model_place counts the results of
  // model with a higher score, plus one.
  result_standing standing(std::int64_t final_score, const std::string& processor_model) const;

  // The matching results, best final score first (newest first among equal scores),
  // page_size of them from offset. Read from the ranked order kept as results come in:
  // without a filter the page is found at once at any depth; with one it takes one pass,
  // the same at any depth. No sort per request.
  std::vector<result_row> page(const results_filter& filter, std::size_t offset,
                               std::size_t page_size, std::size_t& matching) const;

  std::size_t size() const;

 private:
  struct stored_row {
    std::array<char, 32> id;
    std::int64_t submitted_at;
    std::int64_t final_score;
    std::uint32_t model;
  };
  struct model_entry {
    std::string name;
    std::vector<std::int64_t> sorted_scores;
  };

  stored_row append(const result_row& row);
  std::vector<bool> matching_models(const std::string& model_text) const;
  result_row row_of(const stored_row& row) const;

  // Whether row a ranks before row b: a higher score, or the same score submitted later.
  bool ranks_before(std::uint32_t a, std::uint32_t b) const;

  mutable std::shared_mutex mutex_;
  std::vector<stored_row> rows_;
  std::vector<std::uint32_t> ranked_;  // indices into rows_, best first
  std::vector<std::int64_t> sorted_scores_;
  std::vector<model_entry> models_;
  std::unordered_map<std::string, std::uint32_t> model_ids_;
};

// Bins for scores (sorted ascending): about target of them, of a round width, spanning
// the middle 99 % of the scores.
score_histogram histogram_of_sorted(const std::vector<std::int64_t>& sorted, std::size_t target);

}  // namespace talmeric::service
