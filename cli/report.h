// The console runner's output: UTF-8 text as each phase ends, the final table, and the
// JSON document.
#pragma once

#include <ostream>
#include <string>

#include "cli/run_record.h"
#include "text/text.h"

namespace talmeric::cli {

// A code page 936 text as UTF-8 (bytes that are no GBK character become U+FFFD).
std::string to_utf8(const text& gbk);

void print_start(std::ostream& out, const run_record& record);
void print_phase(std::ostream& out, const phase_result& phase);
void print_final_table(std::ostream& out, const run_record& record);
void print_json(std::ostream& out, const run_record& record);

}  // namespace talmeric::cli
