/*
 * Picks values out of a page by plain text search, with no real HTML parsing: between cuts out the
 * text between two markers, and div_elements lists the DIVs with their attributes. The two marker
 * functions build the GBK bytes that tests pass to between or compare with a DIV's content.
 */
#include "tests/server/page_reading.h"

#include <regex>

#include "text/gbk_literal.h"

namespace talmeric::service::testing {

using namespace talmeric::literals;

std::string between(std::string_view page, std::string_view start, std::string_view end) {
  const auto from = page.find(start);
  if (from == std::string_view::npos) return {};
  const auto value = from + start.size();
  const auto to = page.find(end, value);
  if (to == std::string_view::npos) return {};
  return std::string(page.substr(value, to - value));
}

std::vector<div_element> div_elements(std::string_view page) {
  std::vector<div_element> divs;
  static const std::regex attribute(R"re((class|id|title)\s*=\s*"([^"]*)")re", std::regex::icase);
  // Goes on just after the last "<div", not after its end tag, so an inner DIV would be listed
  // too.
  for (auto open = page.find("<div"); open != std::string_view::npos;
       open = page.find("<div", open + 1)) {
    const auto tag_end = page.find('>', open);
    if (tag_end == std::string_view::npos) break;
    const std::string tag(page.substr(open, tag_end - open));
    div_element div;
    for (std::sregex_iterator it(tag.begin(), tag.end(), attribute), last; it != last; ++it) {
      const std::string name = (*it)[1];
      (name == "class" ? div.class_name : name == "id" ? div.id : div.title) = (*it)[2];
    }
    const auto close = page.find("</div>", tag_end);
    // Without an end tag close is npos, and substr takes the rest of the page.
    div.inner_html = std::string(page.substr(tag_end + 1, close - tag_end - 1));
    divs.push_back(std::move(div));
  }
  return divs;
}

std::string online_start_marker() {
  return "在线:"_gbk.bytes() + "<label style=\"COLOR: yellow\" id=\"zxrsts\">";
}

std::string online_end_marker() {
  return "</label>" + "人"_gbk.bytes() + "&nbsp;";
}

}  // namespace talmeric::service::testing
