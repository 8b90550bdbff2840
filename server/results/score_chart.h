// The histogram of final scores as an SVG picture, readable without any script: bars,
// a count axis and a score axis with round tick values and their units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/results/results_index.h"

namespace talmeric::service {

// An <svg> element for bins. When mark is given, the bin holding that score is drawn in
// another colour and a line with a caption marks the score itself.
std::string histogram_svg(const score_histogram& bins, std::size_t total,
                          std::optional<std::int64_t> mark = std::nullopt);

}  // namespace talmeric::service
