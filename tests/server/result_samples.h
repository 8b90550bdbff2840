// Consistent result documents for the results tests, built from slot times.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace talmeric::service::testing {

// A result of a run whose slots took base_ms each (8 phases' worth when processor_count
// is "8"), with every score computed as the benchmark does. id: 32 hex digits made from n.
nlohmann::json sample_result(int n, const std::string& processor_model, std::int32_t base_ms,
                             const std::string& processor_count = "4");

std::string sample_id(int n);

}  // namespace talmeric::service::testing
