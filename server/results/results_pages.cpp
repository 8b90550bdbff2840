/*
 * Turns results that were already looked up and summarized into finished text: HTML pages, with a
 * histogram in SVG, and compact JSON documents. Nothing here reads the store or the index; callers
 * pass in the summaries, rows and standings. The HTML is joined from strings, opened by head() and
 * closed by the page function itself, so text that comes from a submission or a query has to go
 * through escape_html where it is inserted. The view a page was asked for is written back into its
 * form and links, which carries the filters and the order into the next request.
 */
#include "server/results/results_pages.h"

#include <nlohmann/json.hpp>

#include "server/results/markup.h"
#include "server/results/score_chart.h"

namespace talmeric::service {

namespace {

// Written into the page without escaping, so it must stay plain CSS and must not contain a closing
// style tag.
constexpr const char* STYLE =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:60em}"
    "table{border-collapse:collapse;margin:1em 0}"
    "th,td{border-bottom:1px solid #ccc;padding:.3em .8em;text-align:right}"
    "th:first-child,td:first-child{text-align:left}"
    "form{margin:1em 0}form label{margin-right:1em}"
    ".standing{font-size:1.2em}.score{font-size:2em;font-weight:bold}";

}  // namespace

// Returns the same constant that head() writes between the style tags, so what a caller gets
// matches the element's text byte for byte.
const char* results_style() {
  return STYLE;
}

namespace {

// Leaves the html and body elements open; the page function that calls it has to close both.
std::string head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         escape_html(title) + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n";
}

// Keeps the characters that a URL never needs escaped and writes each other byte as % and two hex
// digits: a space (0x20) becomes %20, and a two-byte UTF-8 letter becomes two such groups.
std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned: with a signed char, a byte from 0x80 up would be negative,
  // and the shift below would index before the start of HEX.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// The query that shows the same results in another order.
std::string query_for(const results_view& view, model_order order) {
  // The sort is written even when it is the default, so that the parameters after it can each
  // start with an ampersand. The result holds bare ampersands, so callers escape it before putting
  // it in an attribute.
  std::string query = "?sort=" + std::string(order_name(order));
  if (!view.filter.model_text.empty()) query += "&model=" + percent_encode(view.filter.model_text);
  // The days need no encoding, since a view only holds them when they were valid dates.
  if (!view.from_day.empty()) query += "&from=" + view.from_day;
  if (!view.to_day.empty()) query += "&to=" + view.to_day;
  return query;
}

// With a view, each heading links to the same results sorted by that column; with a null view the
// headings are plain text.
std::string model_table(const results_summary& summary, const results_view* view) {
  std::string html = "<table class=\"models\">\n<thead><tr>";
  const std::pair<model_order, const char*> columns[] = {{model_order::model, "Processor model"},
                                                         {model_order::results, "Results"},
                                                         {model_order::median, "Median score"},
                                                         {model_order::best, "Best score"}};
  for (const auto& [order, title] : columns) {
    if (view == nullptr) {
      html += std::string("<th>") + title + "</th>";
    } else {
      // The column now sorted by keeps its link and gets a marker after its title.
      const bool current = view->order == order;
      html += "<th><a href=\"/results" + escape_html(query_for(*view, order)) + "\">" + title +
              (current ? " &#9660;" : "") + "</a></th>";
    }
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const model_summary& model : summary.models) {
    html += "<tr class=\"model\"><td>" + escape_html(model.processor_model) + "</td><td>" +
            group_digits(static_cast<std::int64_t>(model.results)) + "</td><td>" +
            group_digits(model.median) + "</td><td>" + group_digits(model.best) + "</td></tr>\n";
  }
  html += "</tbody>\n</table>\n";
  // The summary's models are cut at the limit asked for while model_count is not, so with a limit
  // of 100 and 250 models the note reads "The 100 first of 250".
  if (summary.model_count > summary.models.size()) {
    html += "<p>The " + std::to_string(summary.models.size()) + " first of " +
            group_digits(static_cast<std::int64_t>(summary.model_count)) +
            " processor models; give part of a model's name to see others.</p>\n";
  }
  return html;
}

}  // namespace

// These words are written into links and the form's hidden field, and view_of() compares the sort
// parameter with them, so changing one here also stops links made earlier from selecting that
// order.
const char* order_name(model_order order) {
  switch (order) {
    case model_order::median:
      return "median";
    case model_order::best:
      return "best";
    case model_order::model:
      return "model";
    // Leaves the switch for the return below it, which also gives a value outside the enumerators
    // a valid name. Without a default label, compilers can warn when a new enumerator is not
    // handled.
    case model_order::results:
      break;
  }
  return "results";
}

// The model name goes in unescaped, because the text serves both HTML and JSON; result_page()
// escapes the whole sentence.
std::string standing_text(const result_standing& standing, const std::string& processor_model) {
  // Whole-number division rounds down: 759 slower of 1204 gives 75900 / 1204 = 63, and 999 of 1000
  // gives 99, not 100. With no results the percentage is 0 and nothing is divided.
  const std::size_t percent = standing.total == 0 ? 0 : standing.slower * 100 / standing.total;
  return "faster than " + std::to_string(percent) + " % of " +
         group_digits(static_cast<std::int64_t>(standing.total)) + " results; " +
         ordinal(standing.model_place) + " of " +
         group_digits(static_cast<std::int64_t>(standing.model_total)) + " on " + processor_model;
}

std::string results_page(const results_summary& summary, const results_view& view) {
  std::string html = head("TALMERIC results");
  html += "<h1>TALMERIC results</h1>\n";
  // Submitting a GET form sends only the form's own fields, so the order has to travel as a hidden
  // one or a new filter would reset the sorting.
  html +=
      "<form method=\"get\" action=\"/results\">"
      "<label>Processor model <input type=\"text\" name=\"model\" value=\"" +
      escape_html(view.filter.model_text) +
      "\"></label>"
      "<label>From <input type=\"date\" name=\"from\" value=\"" +
      escape_html(view.from_day) +
      "\"></label>"
      "<label>To <input type=\"date\" name=\"to\" value=\"" +
      escape_html(view.to_day) +
      "\"></label>"
      "<input type=\"hidden\" name=\"sort\" value=\"" +
      order_name(view.order) + "\"><button type=\"submit\">Show</button></form>\n";
  html += "<p class=\"total\">" + group_digits(static_cast<std::int64_t>(summary.total)) +
          " results</p>\n";
  if (summary.total > 0) html += histogram_svg(summary.histogram, summary.total);
  html += "<h2>By processor model</h2>\n" + model_table(summary, &view);
  // The link carries the filters and the order but no page number, so list() falls back to the
  // first page at its default size.
  html += "<p><a href=\"/results.json" + escape_html(query_for(view, view.order)) +
          "\">These results as JSON</a></p>\n</body>\n</html>\n";
  return html;
}

// The facts come from the stored result, while the standing and the histogram come from figures
// the caller computed over the results in memory.
std::string result_page(const stored_result& stored, const result_standing& standing,
                        const results_summary& all) {
  const result_document& result = stored.result;
  std::string html = head("TALMERIC result " + result.id);
  html += "<h1>TALMERIC result</h1>\n";
  html += "<p class=\"score\">Final score <span id=\"final-score\">" +
          std::to_string(result.final_score) + "</span></p>\n";
  html += "<p class=\"standing\">" + escape_html(standing_text(standing, result.processor_model)) +
          "</p>\n";
  html += "<table class=\"facts\">\n";
  // The names are literals and go out as they are; the values are escaped in the loop below,
  // including those that are only numbers.
  const std::pair<const char*, std::string> facts[] = {
      {"Processor model", result.processor_model},
      {"Logical CPUs", std::to_string(result.logical_cpus)},
      {"Processor count used", result.processor_count},
      {"Kernel release", result.kernel_release},
      {"Program version", result.program_version},
      {"Submitted", utc_day(stored.submitted_at)},
      {"Result id", result.id},
  };
  for (const auto& [name, value] : facts) {
    html += std::string("<tr><td>") + name + "</td><td>" + escape_html(value) + "</td></tr>\n";
  }
  html +=
      "</table>\n<h2>Phases</h2>\n<table class=\"phases\">\n"
      "<thead><tr><th>Threads</th><th>Per thread: ms / score</th><th>Phase score</th></tr>"
      "</thead>\n<tbody>\n";
  for (const result_phase& phase : result.phases) {
    std::string slots;
    // One index reads both lists, so slot_scores must hold at least as many entries as slot_ms.
    for (std::size_t k = 0; k < phase.slot_ms.size(); ++k) {
      if (k > 0) slots += ", ";
      slots += std::to_string(phase.slot_ms[k]) + " ms / " + std::to_string(phase.slot_scores[k]);
    }
    html += "<tr class=\"phase\"><td>" + std::to_string(phase.threads) + "</td><td>" + slots +
            "</td><td>" + std::to_string(phase.score) + "</td></tr>\n";
  }
  html += "</tbody>\n</table>\n<h2>Among all results</h2>\n";
  // Passing the final score as the mark colours its bar and draws a line at its place.
  html += histogram_svg(all.histogram, all.total, result.final_score);
  html += "<p><a href=\"/results\">All results</a></p>\n</body>\n</html>\n";
  return html;
}

std::string results_json(const results_summary& summary, const std::vector<result_row>& rows,
                         std::size_t matching, std::size_t page, std::size_t page_size) {
  // Created as an array so that an empty list is written as [] and not as null. The ordered type
  // keeps keys in the order they are inserted.
  nlohmann::ordered_json models = nlohmann::ordered_json::array();
  for (const model_summary& model : summary.models) {
    models.push_back({{"processor_model", model.processor_model},
                      {"results", model.results},
                      {"median", model.median},
                      {"best", model.best}});
  }
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const result_row& row : rows) {
    results.push_back({{"id", row.id},
                       {"submitted", utc_day(row.submitted_at)},
                       {"processor_model", row.processor_model},
                       {"final_score", row.final_score},
                       {"page", "/results/" + row.id}});
  }
  // The page count is rounded up: 201 matches at 100 a page give 300 / 100 = 3, and no match gives
  // 99 / 100 = 0. page_size must not be 0; list() passes at least 1.
  const nlohmann::ordered_json document = {
      {"total", summary.total},
      {"histogram",
       {{"low", summary.histogram.low},
        {"width", summary.histogram.width},
        {"counts", summary.histogram.counts}}},
      {"models", models},
      {"model_count", summary.model_count},
      {"page", page},
      {"page_size", page_size},
      {"pages", (matching + page_size - 1) / page_size},
      {"results", results},
  };
  // Writes one line without indentation and leaves UTF-8 unescaped. With the replace handler,
  // invalid UTF-8 in a model name becomes the replacement character; the default handler would
  // throw.
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string submitted_json(const std::string& id, const result_standing& standing,
                           const std::string& processor_model) {
  // Gives the standing twice, as separate figures and as the finished sentence; both percentages
  // use the same rounding down.
  const nlohmann::ordered_json document = {
      {"id", id},
      {"page", "/results/" + id},
      {"total", standing.total},
      {"slower", standing.slower},
      {"faster_than_percent", standing.total == 0 ? 0 : standing.slower * 100 / standing.total},
      {"model_place", standing.model_place},
      {"model_total", standing.model_total},
      {"standing", standing_text(standing, processor_model)},
  };
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace talmeric::service
