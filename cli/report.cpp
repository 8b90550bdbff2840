/*
 * Turns a run record into console text or a JSON document. The record's code page 936 captions
 * pass through to_utf8 on the way out, and the document carries score captions as integers. The
 * text output comes in stages, a start line, a block per phase and a final table, while the JSON
 * is built whole and written once.
 */
#include "cli/report.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "form/control_model.h"
#include "form/phase_table.h"
#include "platform/code_page_text.h"
#include "text/numbers.h"

namespace talmeric::cli {

namespace {

// The window's own headings, so that the console reads like the window.
text heading(control c) {
  return initial_caption(c);
}

// A score caption as a JSON number: sums may pass the 32-bit range.
std::int64_t caption_number(const text& caption) {
  // Goes through a double to a 64-bit integer, so a caption of 3000000000 keeps its value.
  return std::llround(parse_number(caption));
}

}  // namespace

std::string to_utf8(const text& gbk) {
  // A conversion that gives no value becomes an empty string, so callers can print the result
  // without a test.
  return convert_code_page(gbk.view(), 936, CP_UTF8).value_or(std::string());
}

void print_start(std::ostream& out, const run_record& record) {
  out << to_utf8(heading(control::标签31)) << ' ' << to_utf8(record.processor_count)
      << (record.eight_core ? "  (phases of 1, 2, 4 and 8 threads)"
                            : "  (phases of 1, 2 and 4 threads)")
      << '\n';
}

void print_phase(std::ostream& out, const phase_result& phase) {
  out << to_utf8(heading(phase_of(phase.threads).heading)) << ' ' << to_utf8(phase.summary) << '\n';
  for (const slot_result& slot : phase.slots) {
    // Slot numbers start at 1 and the table at 0, so slot 3 takes its name from slot_rows[2].
    out << "  " << to_utf8(heading(slot_rows[static_cast<std::size_t>(slot.slot - 1)].name)) << ' '
        << to_utf8(slot.status) << "  " << to_utf8(heading(control::标签11)) << ' ' << slot.score
        << '\n';
  }
  // Flushed here so that a finished phase shows while the next one is still running, also when the
  // output goes to a pipe.
  out.flush();
}

void print_final_table(std::ostream& out, const run_record& record) {
  // The rows point at the record's texts instead of copying them. The 标签28 row is printed even
  // when the run had no eight-thread phase.
  const std::pair<control, const text*> rows[] = {
      {control::标签16, &record.single_score}, {control::标签17, &record.dual_score},
      {control::标签18, &record.quad_score},   {control::标签28, &record.eight_score},
      {control::标签12, &record.final_score},
  };
  out << '\n';
  for (const auto& [label, value] : rows) {
    out << to_utf8(heading(label)) << ' ' << to_utf8(*value) << '\n';
  }
  if (!record.completed) out << "The run ended early: a worker thread could not be started.\n";
  out.flush();
}

nlohmann::ordered_json run_document(const run_record& record) {
  // The ordered type keeps keys in insertion order, so the order of the assignments below is the
  // order in the output.
  nlohmann::ordered_json document;
  document["processor_count"] = to_utf8(record.processor_count);
  document["eight_core"] = record.eight_core;
  nlohmann::ordered_json phases = nlohmann::ordered_json::array();
  for (const phase_result& phase : record.phases) {
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (const slot_result& slot : phase.slots) {
      // The library reads a braced list of pairs that each begin with a string as an object, so
      // this appends one object per slot.
      slots.push_back({{"slot", slot.slot}, {"ms", slot.elapsed_ms}, {"score", slot.score}});
    }
    phases.push_back(
        {{"threads", phase.threads}, {"slots", slots}, {"score", caption_number(phase.summary)}});
  }
  document["phases"] = phases;
  document["summary"] = {{"single", caption_number(record.single_score)},
                         {"dual", caption_number(record.dual_score)},
                         {"quad", caption_number(record.quad_score)},
                         {"eight", caption_number(record.eight_score)}};
  document["final_score"] = caption_number(record.final_score);
  document["completed"] = record.completed;
  return document;
}

void print_json(std::ostream& out, const run_record& record, const submission* shared) {
  nlohmann::ordered_json document = run_document(record);
  // Without a shared result the key is left out altogether, not written as null.
  if (shared != nullptr) {
    document["submission"] = {{"page", shared->page},
                              {"total", shared->total},
                              {"slower", shared->slower},
                              {"faster_than_percent", shared->faster_than_percent},
                              {"model_place", shared->model_place},
                              {"model_total", shared->model_total},
                              {"standing", shared->standing}};
  }
  // Indents by 2 and leaves non-ASCII characters as UTF-8. With the replace handler, invalid UTF-8
  // becomes U+FFFD; the default handler would throw and no document would be printed.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  out.flush();
}

}  // namespace talmeric::cli

namespace talmeric::cli {

void print_submission(std::ostream& out, const submission& shared) {
  out << "Result page: " << shared.page << '\n' << "Standing: " << shared.standing << '\n';
  out.flush();
}

}  // namespace talmeric::cli
