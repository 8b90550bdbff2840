// The console runner's output: UTF-8 text as each phase ends, the final table, and the
// JSON document.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli/run_record.h"
#include "cli/submission.h"
#include "text/text.h"

namespace talmeric::cli {

// A code page 936 text as UTF-8 (bytes that are no GBK character become U+FFFD).
std::string to_utf8(const text& gbk);

void print_start(std::ostream& out, const run_record& record);
void print_phase(std::ostream& out, const phase_result& phase);
void print_final_table(std::ostream& out, const run_record& record);
// The run as a JSON document: the processor count text, each phase's per-thread
// milliseconds and scores and its score, the summary scores, the final score, and whether
// the run completed.
nlohmann::ordered_json run_document(const run_record& record);
// The run's document; with shared, also where the shared result stands ("submission").
void print_json(std::ostream& out, const run_record& record, const submission* shared = nullptr);
// The address of a shared result's page and its standing, as two lines.
void print_submission(std::ostream& out, const submission& shared);

}  // namespace talmeric::cli
