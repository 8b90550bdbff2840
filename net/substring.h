// Cutting pieces out of pages and header lines.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace talmeric {

// The text between the first start_marker (searched from start_position) and the next
// end_marker after it; empty when either is missing. "#引号" in a marker stands for a
// double quote. ASCII case is ignored unless case_sensitive is true.
text text_between(const text& source, const text& start_marker, const text& end_marker,
                  std::int32_t start_position = 0, bool case_sensitive = false);

// Everything from the beginning of the text up to the first marker found from
// start_position; empty when the marker is missing. Exact case unless ignore_case.
text text_before(const text& source, const text& marker, std::int32_t start_position = 0,
                 bool ignore_case = false);

}  // namespace talmeric
