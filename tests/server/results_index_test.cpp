// The in-memory aggregate behind the results pages: histogram bins, per-model figures,
// standing, filters and paging.
#include <gtest/gtest.h>

#include <numeric>

#include "server/results/results_index.h"
#include "tests/server/result_samples.h"

namespace talmeric::service {
namespace {

using testing::sample_id;

std::size_t sum_of(const score_histogram& bins) {
  // The type of the start value is the type accumulate adds in; a plain 0 would add the counts up
  // as int.
  return std::accumulate(bins.counts.begin(), bins.counts.end(), std::size_t{0});
}

TEST(results_index, HistogramHasRoundBinsAndHoldsEveryResult) {
  struct histogram_case {
    std::size_t results;
    std::int64_t low_score, step;
  };
  // The cases run from a single result, where lowest and highest score are the same, to 100000
  // results packed 3 apart.
  for (const histogram_case c : {histogram_case{1, 5000, 0}, histogram_case{10, 40000, 1234},
                                 histogram_case{1000, 100, 97}, histogram_case{100000, 20000, 3}}) {
    SCOPED_TRACE(c.results);
    std::vector<std::int64_t> scores;
    for (std::size_t i = 0; i < c.results; ++i) {
      // The step is never negative, so the scores are in ascending order as they are made, which
      // histogram_of_sorted expects.
      scores.push_back(c.low_score + static_cast<std::int64_t>(i) * c.step);
    }
    const score_histogram bins = histogram_of_sorted(scores, 30);
    EXPECT_EQ(sum_of(bins), c.results);
    EXPECT_GE(bins.counts.size(), 1u);
    // 30 bins are asked for, and one more is accepted.
    EXPECT_LE(bins.counts.size(), 31u);
    // 1, 2 or 5 times a power of ten.
    std::int64_t w = bins.width;
    while (w % 10 == 0) w /= 10;
    // The loop has stripped the trailing zeros: a width of 2000 is left as 2 and passes, 1500 as
    // 15 and fails. The width must not be 0, or the loop would not end.
    EXPECT_TRUE(w == 1 || w == 2 || w == 5) << bins.width;
    EXPECT_LE(bins.low, scores.front());
    // The bins need not reach the highest score, only the one 99.5 % of the way up: index 995 of
    // 1000, or 9 of 10. Scores above high() must still be counted, as the sum checked above
    // includes them.
    EXPECT_GT(bins.high(), scores[std::min(scores.size() - 1, scores.size() * 995 / 1000)]);
  }
}

TEST(results_index, RowsAddedInBatchesGiveTheSameFiguresAsOneByOne) {
  // Rows in a scrambled order of scores and models, some models new in a later batch.
  std::vector<result_row> rows;
  for (int i = 0; i < 300; ++i) {
    // The fields are id, submission time, final score and model. 7919 shares no factor with 1000,
    // so the 300 scores all differ and lie between 100 and 1099, in no sorted order.
    rows.push_back({sample_id(i), i, (i * 7919) % 1000 + 100, "Model " + std::to_string(i % 7)});
  }
  results_index one_by_one;
  for (const result_row& row : rows) one_by_one.add(row);
  results_index batches;
  // Seven batches of 40 and a last one of 20, which std::min keeps from running past the end.
  for (std::size_t from = 0; from < rows.size(); from += 40) {
    const auto end = rows.begin() + static_cast<std::ptrdiff_t>(std::min(from + 40, rows.size()));
    batches.add_all({rows.begin() + static_cast<std::ptrdiff_t>(from), end});
  }
  const results_summary a = one_by_one.summarize({}, model_order::model, 10);
  const results_summary b = batches.summarize({}, model_order::model, 10);
  EXPECT_EQ(a.total, b.total);
  EXPECT_EQ(a.histogram.counts, b.histogram.counts);
  ASSERT_EQ(a.models.size(), b.models.size());
  for (std::size_t m = 0; m < a.models.size(); ++m) {
    EXPECT_EQ(a.models[m].processor_model, b.models[m].processor_model);
    EXPECT_EQ(a.models[m].median, b.models[m].median);
    EXPECT_EQ(a.models[m].best, b.models[m].best);
  }
  // One score below everything the rows can hold, both ends of their range, one inside it and one
  // above, so the searches are compared at their limits too.
  for (const int score : {99, 100, 550, 1099, 2000}) {
    const result_standing x = one_by_one.standing(score, "Model 3");
    const result_standing y = batches.standing(score, "Model 3");
    EXPECT_EQ(x.slower, y.slower) << score;
    EXPECT_EQ(x.model_place, y.model_place) << score;
  }
}

TEST(results_index, AFewOutliersDoNotStretchTheScale) {
  results_index index;
  // The bulk runs from 50000 to 59990 in steps of 10, so a scale kept to it fits well inside the
  // bounds checked below.
  for (int i = 0; i < 1000; ++i) index.add({sample_id(i), 0, 50000 + i * 10, "Model A"});
  index.add({sample_id(5000), 0, 3, "Ancient"});            // a very old machine
  index.add({sample_id(5001), 0, 90000000, "Far future"});  // and a very new one
  const results_summary all = index.summarize({}, model_order::results, 10);
  EXPECT_EQ(all.total, 1002u);
  EXPECT_EQ(sum_of(all.histogram), 1002u);
  // The bins span the bulk of the results, not the outliers.
  EXPECT_GE(all.histogram.low, 40000);
  // The score of 90000000 lies far above this and the score of 3 far below low, yet the sum of
  // 1002 includes both: outliers are counted in bins whose range does not reach them.
  EXPECT_LE(all.histogram.high(), 70000);
  EXPECT_EQ(all.histogram.counts.front() > 0, true);
}

TEST(results_index, ModelsHaveCountMedianAndBestAndSortAsAsked) {
  results_index index;
  const std::pair<const char*, std::int64_t> rows[] = {
      {"AMD EPYC 7B13", 100}, {"AMD EPYC 7B13", 300}, {"AMD EPYC 7B13", 200},
      {"Intel Xeon", 500},    {"Intel Xeon", 100},    {"ARM Cortex-A72", 50}};
  int n = 0;
  for (const auto& [model, score] : rows) index.add({sample_id(n++), 0, score, model});

  const results_summary by_results = index.summarize({}, model_order::results, 10);
  // The rows hold 3, 2 and 1 results per model, so the order by results has no ties to settle.
  ASSERT_EQ(by_results.models.size(), 3u);
  EXPECT_EQ(by_results.models[0].processor_model, "AMD EPYC 7B13");
  EXPECT_EQ(by_results.models[0].results, 3u);
  EXPECT_EQ(by_results.models[0].median, 200);
  EXPECT_EQ(by_results.models[0].best, 300);
  EXPECT_EQ(by_results.models[1].median, 300);  // (100 + 500) / 2

  // Each order can put a different model first: Intel Xeon has the best score, 500 against 300,
  // though fewer results, and by name AMD comes before ARM and Intel.
  EXPECT_EQ(index.summarize({}, model_order::best, 10).models[0].processor_model, "Intel Xeon");
  EXPECT_EQ(index.summarize({}, model_order::model, 10).models[0].processor_model, "AMD EPYC 7B13");
  // The limit of 1 cuts the list of models but not model_count, which still tells how many there
  // are. The medians are 300, 200 and 50, so Intel Xeon is the one kept.
  const results_summary limited = index.summarize({}, model_order::median, 1);
  ASSERT_EQ(limited.models.size(), 1u);
  EXPECT_EQ(limited.model_count, 3u);
  EXPECT_EQ(limited.models[0].processor_model, "Intel Xeon");

  // The filtered path computes the same figures.
  results_filter amd{"epyc", std::nullopt, std::nullopt};
  const results_summary filtered = index.summarize(amd, model_order::results, 10);
  ASSERT_EQ(filtered.models.size(), 1u);
  EXPECT_EQ(filtered.total, 3u);
  EXPECT_EQ(filtered.models[0].median, 200);
  EXPECT_EQ(filtered.models[0].best, 300);
}

TEST(results_index, StandingCountsSlowerResultsAndPlaceWithinTheModel) {
  results_index index;
  int n = 0;
  for (std::int64_t score : {10, 20, 30, 40}) index.add({sample_id(n++), 0, score, "A"});
  for (std::int64_t score : {15, 25}) index.add({sample_id(n++), 0, score, "B"});
  // The score asked about is itself in the index. It counts in the totals but not as slower than
  // itself, and the place is one more than the number of faster results of the model: only 40
  // beats 30, so 2nd.
  const result_standing standing = index.standing(30, "A");
  EXPECT_EQ(standing.total, 6u);
  EXPECT_EQ(standing.slower, 4u);  // 10, 15, 20, 25
  EXPECT_EQ(standing.model_place, 2u);
  EXPECT_EQ(standing.model_total, 4u);
}

TEST(results_index, DateRangeAndModelTextFilterAndPagesGoBestFirst) {
  results_index index;
  constexpr std::int64_t DAY = 86400;
  for (int i = 0; i < 10; ++i) {
    index.add({sample_id(i), i * DAY, 1000 + i, i % 2 == 0 ? "Even CPU" : "Odd CPU"});
  }
  // The range includes its start and excludes its end, so the result of day 9 is left out and 4
  // remain; of these, days 5 and 7 are odd.
  results_filter recent{"", 5 * DAY, 9 * DAY};  // days 5 to 8
  EXPECT_EQ(index.summarize(recent, model_order::results, 10).total, 4u);
  results_filter recent_odd{"ODD", 5 * DAY, 9 * DAY};
  EXPECT_EQ(index.summarize(recent_odd, model_order::results, 10).total, 2u);

  std::size_t matching = 0;
  // matching is set to the number of results that pass the filter, not the number on the page: 10
  // here, with 3 rows returned.
  const std::vector<result_row> first = index.page({}, 0, 3, matching);
  EXPECT_EQ(matching, 10u);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].final_score, 1009);
  EXPECT_EQ(first[2].final_score, 1007);
  // Offset 9 leaves one row of the ten, the lowest score; an offset equal to the count gives an
  // empty page.
  const std::vector<result_row> last = index.page({}, 9, 3, matching);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].id, sample_id(0));
  EXPECT_TRUE(index.page({}, 10, 3, matching).empty());
}

// Pages read from the order kept as results come in (one at a time and in batches, with
// equal scores) match the rows ranked afresh, at every depth, with and without a filter.
TEST(results_index, PagesAtEveryDepthFollowTheRankedOrder) {
  results_index index;
  std::vector<result_row> all;
  std::vector<result_row> batch;
  for (int i = 0; i < 300; ++i) {
    // The scores take 61 values over 300 rows, so each value is shared by 4 or 5 rows and the
    // order among equal scores is really put to the test.
    result_row row{sample_id(i), i * 1000, 500 + (i * 37) % 61, i % 3 == 0 ? "Ryzen 5" : "Core i7"};
    all.push_back(row);
    // Every seventh row goes in at once and the others wait for a batch of 20, so rows are stored
    // in a different order from the one they were made in.
    if (i % 7 == 0) {
      index.add(row);
    } else {
      batch.push_back(row);
      if (batch.size() == 20) {
        index.add_all(batch);
        batch.clear();
      }
    }
  }
  // The 257 batched rows make 12 full batches, and these are the 17 left over.
  index.add_all(batch);
  // add() and add_all() store rows in the order they were given; later ones rank first
  // among equal scores. The order given here: the add()ed ones at once, the rest per batch.
  std::vector<std::size_t> stored_order;
  {
    // pending copies what batch did above, and the two must change together. The order starts 0,
    // 7, 14, 21, then the first batch, which is 1 to 23 without those, then 28.
    std::vector<std::size_t> pending;
    for (int i = 0; i < 300; ++i) {
      if (i % 7 == 0) {
        stored_order.push_back(i);
      } else {
        pending.push_back(i);
        if (pending.size() == 20) {
          stored_order.insert(stored_order.end(), pending.begin(), pending.end());
          pending.clear();
        }
      }
    }
    stored_order.insert(stored_order.end(), pending.begin(), pending.end());
  }
  // The three filters match 300, 100 and 200 rows. The last takes times from 50000 up to but not
  // including 250000, which are rows 50 to 249.
  for (const results_filter& filter :
       {results_filter{}, results_filter{"ryzen", {}, {}}, results_filter{"", 50'000, 250'000}}) {
    std::vector<std::size_t> expected;  // positions in stored_order
    for (std::size_t at = 0; at < stored_order.size(); ++at) {
      const result_row& row = all[stored_order[at]];
      // This is not a text search: it stands in for the one text used above, "ryzen". Another
      // model text in the list of filters needs its own test here.
      const bool model_ok = filter.model_text.empty() || row.processor_model == "Ryzen 5";
      const bool from_ok = !filter.from || row.submitted_at >= *filter.from;
      const bool to_ok = !filter.to || row.submitted_at < *filter.to;
      if (model_ok && from_ok && to_ok) expected.push_back(at);
    }
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
      const auto sa = all[stored_order[a]].final_score, sb = all[stored_order[b]].final_score;
      // Among equal scores the later position comes first. Positions differ, so no two rows tie
      // and there is one right order.
      return sa != sb ? sa > sb : a > b;
    });
    // With 100 matches, offset 99 leaves one row and 150 lies past the end; 290 reaches the last
    // ten of all 300 rows and lies past the end for both filters.
    for (const std::size_t offset : {0u, 1u, 17u, 40u, 99u, 150u, 290u}) {
      std::size_t matching = 0;
      const std::vector<result_row> page = index.page(filter, offset, 10, matching);
      ASSERT_EQ(matching, expected.size()) << filter.model_text << " " << offset;
      // The loop stops at the end of the expected rows, so a short last page is compared only as
      // far as it should go; the size check after it catches rows too many.
      for (std::size_t k = 0; k < 10 && offset + k < expected.size(); ++k) {
        ASSERT_LT(k, page.size());
        EXPECT_EQ(page[k].id, all[stored_order[expected[offset + k]]].id)
            << filter.model_text << " at " << offset + k;
      }
      // The sizes are unsigned, so the subtraction is made only when the offset lies inside the
      // list; past the end it would wrap to a huge number and ask for 10 rows.
      EXPECT_EQ(page.size(), offset >= expected.size()
                                 ? 0u
                                 : std::min<std::size_t>(10, expected.size() - offset));
    }
  }
}

}  // namespace
}  // namespace talmeric::service
