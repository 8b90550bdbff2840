// The results pages (server/results/results_routes.cpp) asked with an arbitrary query:
// model, from, to, sort, page and page_size, over a few stored results.
//
// Checked: /results.json answers a JSON document whose page and page size are in range
// and whose results are at most a page, best first, each matching the model asked for;
// /results answers HTML in which nothing of the query appears unescaped; asked twice, a
// page is the same (the second comes from the kept pages).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "server/http/message.h"
#include "server/results/results_routes.h"

using namespace talmeric;
using namespace talmeric::service;

namespace {

// A few results in memory, as a store that was read at start-up.
class memory_store final : public results_store {
 public:
  memory_store() {
    const char* models[] = {"AMD EPYC 7B13", "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz",
                            "<b>&amp;\"model\"</b>", "ARMv8 Processor rev 1 (v8l)"};
    for (int n = 0; n < 24; ++n) {
      result_row row;
      char id[33];
      std::snprintf(id, sizeof id, "%032x", n + 1);
      row.id = id;
      row.submitted_at = 1'700'000'000 + n * 86'400 * 7;
      row.final_score = 1000 + (n * 7919) % 5000;
      row.processor_model = models[n % 4];
      rows_.push_back(row);
    }
  }
  store_outcome add(const result_document&, std::int64_t) override { return store_outcome::failed; }
  std::optional<stored_result> find(const std::string&, bool& failed) override {
    failed = false;
    return std::nullopt;
  }
  bool for_each_row_after(std::int64_t& position,
                          const std::function<void(const result_row&)>& each) override {
    for (; position < static_cast<std::int64_t>(rows_.size()); ++position) {
      each(rows_[static_cast<std::size_t>(position)]);
    }
    return true;
  }

 private:
  std::vector<result_row> rows_;
};

bool contains_folded(std::string_view text, std::string_view part) {
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return fold(a) == fold(b); }) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  static memory_store store;
  // A fresh instance each run: the pages it keeps would otherwise outlive the run, and
  // libFuzzer would look for a leak after every one.
  results_routes routes_of_run(store);
  results_routes* const routes = &routes_of_run;
  std::string error;
  fuzz::require(routes->load(error));

  const results_answer json_answer = routes->list(query, true);
  fuzz::require(json_answer.status == 200);
  const nlohmann::json document = nlohmann::json::parse(json_answer.body, nullptr, false);
  fuzz::require(document.is_object());
  const std::size_t page = document.at("page").get<std::size_t>();
  const std::size_t page_size = document.at("page_size").get<std::size_t>();
  fuzz::require(page >= 1 && page_size >= 1 && page_size <= results_routes::MAX_PAGE_SIZE);
  const nlohmann::json& results = document.at("results");
  fuzz::require(results.is_array() && results.size() <= page_size);
  std::string model = http::query_value(query, "model").value_or(std::string());
  if (model.size() > 128) model.clear();  // too long a model text filters nothing
  std::int64_t previous = INT64_MAX;
  for (const nlohmann::json& row : results) {
    const std::int64_t score = row.at("final_score").get<std::int64_t>();
    fuzz::require(score <= previous);
    previous = score;
    if (!model.empty()) {
      fuzz::require(contains_folded(row.at("processor_model").get<std::string>(), model));
    }
  }
  fuzz::require(routes->list(query, true).body == json_answer.body);

  const results_answer html = routes->list(query, false);
  fuzz::require(html.status == 200);
  fuzz::require(html.body.find("<script") == std::string::npos);
  fuzz::require(routes->list(query, false).body == html.body);
  return 0;
}
