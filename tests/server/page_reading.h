// Reads pages the way TALMERIC does: a count is the text between a start marker and the
// next end marker; the presence count sits in the first DIV named "25" or else the 25th.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talmeric::service::testing {

// The text after the first start marker up to the next end marker; empty when either is
// missing. Markers are compared byte for byte.
std::string between(std::string_view page, std::string_view start, std::string_view end);

struct div_element {
  std::string class_name, id, title;  // attribute values as written
  std::string inner_html;             // up to the next "</div>" (the pages do not nest DIVs)
};

// Every <div ...> of the page, in document order.
std::vector<div_element> div_elements(std::string_view page);

// The presence-count markers, GBK bytes, in the form the page writes them.
std::string online_start_marker();
std::string online_end_marker();

}  // namespace talmeric::service::testing
