// The results pages (UTF-8 HTML with the histogram drawn in SVG) and their JSON form.
#pragma once

#include <string>
#include <vector>

#include "server/results/results_index.h"
#include "server/results/results_store.h"

namespace talmeric::service {

inline constexpr const char* UTF8_HTML = "text/html; charset=utf-8";

// What the /results page was asked for, echoed into its form and its sort links.
struct results_view {
  results_filter filter;
  std::string from_day, to_day;  // as given, when they were valid dates
  model_order order = model_order::results;
};

// "faster than 63 % of 1,204 results; 5th of 31 on AMD EPYC 7B13"
std::string standing_text(const result_standing& standing, const std::string& processor_model);

std::string results_page(const results_summary& summary, const results_view& view);
// The text of the style element of every results page.
const char* results_style();

std::string result_page(const stored_result& stored, const result_standing& standing,
                        const results_summary& all);

// page is counted from 1.
std::string results_json(const results_summary& summary, const std::vector<result_row>& rows,
                         std::size_t matching, std::size_t page, std::size_t page_size);

// The answer to a stored submission: its id, the path of its page and its standing.
std::string submitted_json(const std::string& id, const result_standing& standing,
                           const std::string& processor_model);

const char* order_name(model_order order);

}  // namespace talmeric::service
