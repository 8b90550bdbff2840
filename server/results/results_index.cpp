/*
 * Holds results in memory and answers the questions of the results pages: totals, histograms,
 * medians per model, rankings and pages of rows. Rows are appended and then known by their index;
 * ranked_ lists those indexes best first, and scores are also kept sorted, once for all rows and
 * once per model. add and add_all update all of these under the exclusive lock, so readers, which
 * share the lock, see them in step. Unfiltered questions are answered from the sorted lists,
 * filtered ones by a pass over the rows. The private helpers take no lock and rely on their caller
 * to hold it.
 */
#include "server/results/results_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace talmeric::service {

namespace {

// The smallest of 1, 2 and 5 times a power of ten that is at least span.
std::int64_t round_width(std::int64_t span) {
  // A span of 445 tries 1, 2, 5, 10 and so on up to 200 and returns 500. The test on power further
  // down ends the search before the multiplication by ten can overflow.
  if (span <= 1) return 1;
  for (std::int64_t power = 1;; power *= 10) {
    for (std::int64_t step : {1, 2, 5}) {
      if (step * power >= span) return step * power;
    }
    if (power > std::numeric_limits<std::int64_t>::max() / 100) return power;
  }
}

// Empty bins spanning [low_value, high_value] with a round width.
score_histogram empty_bins(std::int64_t low_value, std::int64_t high_value, std::size_t target) {
  // With values 1234 to 5678 and a target of 10, the span is 4445, a tenth of it rounded up is
  // 445, and the width becomes 500. The low edge is rounded down to 1000, and (5678 - 1000) / 500
  // + 1 gives 10 bins. Rounding the low edge down can add one bin beyond the target: 5 to 104
  // gives width 10 and 11 bins.
  score_histogram bins;
  const std::int64_t span = high_value - low_value + 1;
  bins.width = round_width((span + static_cast<std::int64_t>(target) - 1) /
                           static_cast<std::int64_t>(target));
  bins.low = low_value / bins.width * bins.width;
  const std::int64_t count = (high_value - bins.low) / bins.width + 1;
  bins.counts.assign(static_cast<std::size_t>(count), 0);
  return bins;
}

// Scores outside the span are counted in the first or last bin, so the counts add up to the number
// of scores.
std::size_t bin_of(const score_histogram& bins, std::int64_t score) {
  if (score < bins.low) return 0;
  const auto bin = static_cast<std::size_t>((score - bins.low) / bins.width);
  return std::min(bin, bins.counts.size() - 1);
}

// Index of the q-quantile (q in thousandths) among n sorted values.
std::size_t quantile_index(std::size_t n, std::size_t thousandths) {
  // n must not be 0, or n - 1 wraps around. For 200 values the 5 and 995 thousandths are indexes 1
  // and 199; for 10 values they are 0 and 9, so small sets are spanned in full.
  return std::min(n - 1, n * thousandths / 1000);
}

// The bins span these two quantiles rather than the extremes, so that a few far-off scores do not
// stretch the width for all the others.
constexpr std::size_t LOW_QUANTILE = 5;     // 0.5 %
constexpr std::size_t HIGH_QUANTILE = 995;  // 99.5 %

std::int64_t median_of_sorted(const std::vector<std::int64_t>& sorted) {
  const std::size_t n = sorted.size();
  if (n == 0) return 0;
  if (n % 2 == 1) return sorted[n / 2];
  // With an even count, the mean of the two middle scores is truncated to a whole number.
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// The median of values, reordering them.
std::int64_t median_of(std::vector<std::int64_t>& values) {
  const std::size_t n = values.size();
  if (n == 0) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), middle, values.end());
  const std::int64_t upper = *middle;
  if (n % 2 == 1) return upper;
  // nth_element only partitions: the values before middle are not above it but are in no order, so
  // the lower middle value is their maximum. For 4, 1, 3, 2 the upper is 3, the lower is 2, and
  // the result is 2.
  const std::int64_t lower = *std::max_element(values.begin(), middle);
  return (lower + upper) / 2;
}

// Histogram of values in any order, reordering them.
score_histogram histogram_of(std::vector<std::int64_t>& values, std::size_t target) {
  if (values.empty()) return empty_bins(0, 0, 1);
  const std::size_t n = values.size();
  const auto low_at = values.begin() + static_cast<std::ptrdiff_t>(quantile_index(n, LOW_QUANTILE));
  std::nth_element(values.begin(), low_at, values.end());
  // Copied now, because the second nth_element may move the value at low_at.
  const std::int64_t low_value = *low_at;
  const auto high_at =
      values.begin() + static_cast<std::ptrdiff_t>(quantile_index(n, HIGH_QUANTILE));
  // Starting at low_at is enough: the values before it are already no greater than those after it,
  // and high_at never lies before low_at.
  std::nth_element(low_at, high_at, values.end());
  score_histogram bins = empty_bins(low_value, *high_at, target);
  for (std::int64_t score : values) ++bins.counts[bin_of(bins, score)];
  return bins;
}

// Folds only the ASCII letters; other bytes must match exactly. An empty needle is found in any
// name that is not empty, so a filter without model text excludes no such model.
bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != haystack.end();
}

// Ties fall through to the name. Names are unique among the models, so the order is fully
// determined even though std::sort is not stable.
void order_models(std::vector<model_summary>& models, model_order order) {
  const auto by = [order](const model_summary& a, const model_summary& b) {
    switch (order) {
      case model_order::median:
        if (a.median != b.median) return a.median > b.median;
        break;
      case model_order::best:
        if (a.best != b.best) return a.best > b.best;
        break;
      case model_order::model:
        return a.processor_model < b.processor_model;
      case model_order::results:
        if (a.results != b.results) return a.results > b.results;
        break;
    }
    return a.processor_model < b.processor_model;
  };
  std::sort(models.begin(), models.end(), by);
}

}  // namespace

// Gives the same counts as histogram_of, but finds each bin's upper edge by binary search instead
// of visiting the scores. sorted must be in ascending order.
score_histogram histogram_of_sorted(const std::vector<std::int64_t>& sorted, std::size_t target) {
  if (sorted.empty()) return empty_bins(0, 0, 1);
  const std::size_t n = sorted.size();
  score_histogram bins = empty_bins(sorted[quantile_index(n, LOW_QUANTILE)],
                                    sorted[quantile_index(n, HIGH_QUANTILE)], target);
  std::size_t before = 0;
  for (std::size_t b = 0; b < bins.counts.size(); ++b) {
    // The first bin starts counting at index 0 and the last ends at n, so they take in the scores
    // below and above the span, as bin_of does.
    const bool last = b + 1 == bins.counts.size();
    const std::size_t end =
        last ? n
             : static_cast<std::size_t>(
                   std::lower_bound(sorted.begin(), sorted.end(),
                                    bins.low + bins.width * static_cast<std::int64_t>(b + 1)) -
                   sorted.begin());
    bins.counts[b] = end - before;
    before = end;
  }
  return bins;
}

// Appends row to the rows (and its model to the models); the caller keeps the score lists.
results_index::stored_row results_index::append(const result_row& row) {
  // A new model gets the next index in models_ as its number. Entries are not reordered, so the
  // number held in each row stays valid.
  auto [found, inserted] =
      model_ids_.try_emplace(row.processor_model, static_cast<std::uint32_t>(models_.size()));
  if (inserted) models_.push_back({row.processor_model, {}});
  stored_row stored{};
  // The id has a fixed size in the row: a longer one is cut, and a shorter one is filled up with
  // the zero bytes from the initialization.
  std::memcpy(stored.id.data(), row.id.data(), std::min(row.id.size(), stored.id.size()));
  stored.submitted_at = row.submitted_at;
  stored.final_score = row.final_score;
  stored.model = found->second;
  rows_.push_back(stored);
  return stored;
}

// Two different rows never tie, so the ranking has exactly one order. Both indexes must already be
// in rows_.
bool results_index::ranks_before(std::uint32_t a, std::uint32_t b) const {
  // Later rows were submitted later: among equal scores the later comes first.
  if (rows_[a].final_score != rows_[b].final_score) {
    return rows_[a].final_score > rows_[b].final_score;
  }
  return a > b;
}

void results_index::add(const result_row& row) {
  std::unique_lock lock(mutex_);
  // The row must be stored before the search in ranked_, because ranks_before looks up the new
  // row's score through its index.
  const stored_row stored = append(row);
  const auto added = static_cast<std::uint32_t>(rows_.size() - 1);
  ranked_.insert(
      std::lower_bound(ranked_.begin(), ranked_.end(), added,
                       [this](std::uint32_t a, std::uint32_t b) { return ranks_before(a, b); }),
      added);
  sorted_scores_.insert(
      std::upper_bound(sorted_scores_.begin(), sorted_scores_.end(), row.final_score),
      row.final_score);
  std::vector<std::int64_t>& model_scores = models_[stored.model].sorted_scores;
  model_scores.insert(std::upper_bound(model_scores.begin(), model_scores.end(), row.final_score),
                      row.final_score);
}

void results_index::add_all(const std::vector<result_row>& rows) {
  std::unique_lock lock(mutex_);
  // The new scores are sorted apart and merged into the sorted lists in one pass each:
  // a few new rows cost one pass over the lists, not one per row, and the first read of
  // every result one sort.
  const std::size_t old_scores = sorted_scores_.size();
  // The lengths before the batch mark where each sorted part ends. They must be taken before
  // append adds scores or new models.
  std::vector<std::size_t> old_model_scores;
  old_model_scores.reserve(models_.size());
  for (const model_entry& model : models_) old_model_scores.push_back(model.sorted_scores.size());
  // Room grows by doubling, with a quarter to spare after the first read: reserving just
  // enough would move every row (a million: a quarter of a second, under the lock) for
  // each batch that follows.
  if (const std::size_t needed = rows_.size() + rows.size(); needed > rows_.capacity()) {
    // From empty, 1000 rows reserve 1250. When 1251 are needed later, doubling to 2500 wins over
    // 1251 + 312 = 1563.
    const std::size_t room = std::max(needed + needed / 4, rows_.capacity() * 2);
    rows_.reserve(room);
    sorted_scores_.reserve(room);
    ranked_.reserve(room);
  }
  const std::size_t old_ranked = ranked_.size();
  for (const result_row& row : rows) {
    const stored_row stored = append(row);
    sorted_scores_.push_back(stored.final_score);
    models_[stored.model].sorted_scores.push_back(stored.final_score);
  }
  // Needs the first sorted_part scores to be in order already. A model that got nothing new
  // returns at once, so it costs no sort or merge.
  auto merge_tail = [](std::vector<std::int64_t>& scores, std::size_t sorted_part) {
    const auto middle = scores.begin() + static_cast<std::ptrdiff_t>(sorted_part);
    if (middle == scores.end()) return;
    std::sort(middle, scores.end());
    std::inplace_merge(scores.begin(), middle, scores.end());
  };
  merge_tail(sorted_scores_, old_scores);
  // The new indexes are added only after all rows are stored, since sorting them by rank reads the
  // rows' scores.
  for (std::size_t r = old_ranked; r < rows_.size(); ++r) {
    ranked_.push_back(static_cast<std::uint32_t>(r));
  }
  const auto by_rank = [this](std::uint32_t a, std::uint32_t b) { return ranks_before(a, b); };
  const auto middle = ranked_.begin() + static_cast<std::ptrdiff_t>(old_ranked);
  std::sort(middle, ranked_.end(), by_rank);
  std::inplace_merge(ranked_.begin(), middle, ranked_.end(), by_rank);
  for (std::size_t m = 0; m < models_.size(); ++m) {
    // Models first seen in this batch have no old length, so their whole list counts as new and is
    // sorted from 0.
    merge_tail(models_[m].sorted_scores, m < old_model_scores.size() ? old_model_scores[m] : 0);
  }
}

std::size_t results_index::size() const {
  std::shared_lock lock(mutex_);
  return rows_.size();
}

// Compares the text once per model, so the passes over the rows need only a lookup by model
// number.
std::vector<bool> results_index::matching_models(const std::string& model_text) const {
  std::vector<bool> matching(models_.size());
  for (std::size_t m = 0; m < models_.size(); ++m) {
    matching[m] = contains_ignoring_case(models_[m].name, model_text);
  }
  return matching;
}

results_summary results_index::summarize(const results_filter& filter, model_order order,
                                         std::size_t model_limit) const {
  std::shared_lock lock(mutex_);
  results_summary summary;
  if (filter.is_empty()) {
    // Everything is kept sorted already: no pass over the results.
    summary.total = sorted_scores_.size();
    summary.histogram = histogram_of_sorted(sorted_scores_, TARGET_BINS);
    for (const model_entry& model : models_) {
      // back() is the best score, and it exists: a model is only entered together with a row,
      // whose score joins its list under the same lock.
      summary.models.push_back({model.name, model.sorted_scores.size(),
                                median_of_sorted(model.sorted_scores), model.sorted_scores.back()});
    }
  } else {
    const std::vector<bool> model_matches = matching_models(filter.model_text);
    std::vector<std::vector<std::int64_t>> per_model(models_.size());
    std::vector<std::int64_t> scores;
    for (const stored_row& row : rows_) {
      if (!model_matches[row.model]) continue;
      // from is included and to is not, so adjoining periods count no result twice.
      if (filter.from && row.submitted_at < *filter.from) continue;
      if (filter.to && row.submitted_at >= *filter.to) continue;
      scores.push_back(row.final_score);
      per_model[row.model].push_back(row.final_score);
    }
    summary.total = scores.size();
    summary.histogram = histogram_of(scores, TARGET_BINS);
    for (std::size_t m = 0; m < per_model.size(); ++m) {
      std::vector<std::int64_t>& values = per_model[m];
      if (values.empty()) continue;
      const std::int64_t best = *std::max_element(values.begin(), values.end());
      summary.models.push_back({models_[m].name, values.size(), median_of(values), best});
    }
  }
  // Counted before the cut, so it tells how many models matched even when fewer are returned.
  // Sorting also comes first, so that the cut keeps the leading models in the chosen order.
  summary.model_count = summary.models.size();
  order_models(summary.models, order);
  if (summary.models.size() > model_limit) summary.models.resize(model_limit);
  return summary;
}

result_standing results_index::standing(std::int64_t final_score,
                                        const std::string& processor_model) const {
  std::shared_lock lock(mutex_);
  result_standing standing;
  standing.total = sorted_scores_.size();
  // Counts strictly lower scores, so equal ones are not slower. Among 100, 200, 200 and 300, a
  // score of 200 has 1 slower.
  standing.slower = static_cast<std::size_t>(
      std::lower_bound(sorted_scores_.begin(), sorted_scores_.end(), final_score) -
      sorted_scores_.begin());
  const auto model = model_ids_.find(processor_model);
  if (model != model_ids_.end()) {
    const std::vector<std::int64_t>& scores = models_[model->second].sorted_scores;
    standing.model_total = scores.size();
    // The place is one more than the number of strictly higher scores, so equal scores share a
    // place: in that example both 200s are second. A model not in the index leaves the model
    // fields as they were initialized.
    const auto higher = static_cast<std::size_t>(
        scores.end() - std::upper_bound(scores.begin(), scores.end(), final_score));
    standing.model_place = higher + 1;
  }
  return standing;
}

result_row results_index::row_of(const stored_row& row) const {
  return {std::string(row.id.data(), row.id.size()), row.submitted_at, row.final_score,
          models_[row.model].name};
}

std::vector<result_row> results_index::page(const results_filter& filter, std::size_t offset,
                                            std::size_t page_size, std::size_t& matching) const {
  std::shared_lock lock(mutex_);
  std::vector<result_row> rows;
  if (filter.is_empty()) {
    matching = ranked_.size();
    // Comparing i - offset avoids the sum offset + page_size, which could overflow. An offset past
    // the end gives no rows, though matching is still set.
    for (std::size_t i = offset; i < ranked_.size() && i - offset < page_size; ++i) {
      rows.push_back(row_of(rows_[ranked_[i]]));
    }
    return rows;
  }
  const std::vector<bool> model_matches = matching_models(filter.model_text);
  matching = 0;
  // Walks the ranking, not rows_, so the matches come out best first. The walk goes on after the
  // page is full, because matching must count every match.
  for (const std::uint32_t r : ranked_) {
    const stored_row& row = rows_[r];
    if (!model_matches[row.model]) continue;
    if (filter.from && row.submitted_at < *filter.from) continue;
    if (filter.to && row.submitted_at >= *filter.to) continue;
    // matching is still the number of matches before this row, which is its position in the
    // filtered list. The first comparison keeps the unsigned subtraction from wrapping.
    if (matching >= offset && matching - offset < page_size) rows.push_back(row_of(row));
    ++matching;
  }
  return rows;
}

}  // namespace talmeric::service
