/*
 * Turns a submitted JSON body into a checked result, and a result back into JSON. parse_result
 * bounds the size, parses, reads the flat fields and hands the run to read_run, which calls
 * read_phase for each phase it expects. A failed check ends the whole read, and its reason travels
 * up through the reason argument. Scores are checked from the bottom up: a slot against its time,
 * a phase against its slots, the run against its phases. No state is kept between calls.
 */
#include "server/results/result_document.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace talmeric::service {

namespace {

using json = nlohmann::json;

// The bound also keeps the later narrowing of logical_cpus to int free of loss.
constexpr int MAX_LOGICAL_CPUS = 65536;

// Upper-case digits are refused too, so one id has a single spelling.
bool is_result_id(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// True when text (valid UTF-8) holds a C0 or C1 control character, DEL, or a
// bidirectional formatting character (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069): those would let a text reorder or hide what the pages show around it.
bool holds_control(std::string_view text) {
  // Past the end this gives 0, which lies outside each range tested for a second or third byte, so
  // a sequence cut off at the end cannot match. The cast matters where char is signed: bytes from
  // 0x80 up would compare as negative.
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = byte(i);
    if (c < 0x20 || c == 0x7f) return true;
    // In UTF-8, U+0080 to U+009F are C2 80 to C2 9F: U+0085 is C2 85 and is caught, while the
    // no-break space, C2 A0, passes.
    if (c == 0xc2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9f) return true;
    if (c == 0xd8 && byte(i + 1) == 0x9c) return true;
    if (c == 0xe2 && byte(i + 1) == 0x80) {
      // After E2 80 the third byte counts up from U+2000 at 0x80, so 0x8e is U+200E and 0xaa is
      // U+202A. After E2 81 it counts from U+2040, so 0xa6 is U+2066.
      const unsigned char third = byte(i + 2);
      if (third == 0x8e || third == 0x8f || (third >= 0xaa && third <= 0xae)) return true;
    }
    if (c == 0xe2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xa6 && byte(i + 2) <= 0xa9) return true;
  }
  return false;
}

// A string member of at most MAX_RESULT_TEXT bytes without control characters (the JSON
// reader has already refused text that is not UTF-8).
bool read_text(const json& object, const char* name, std::string& out, std::string& reason) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    reason = std::string(name) + " must be a string";
    return false;
  }
  out = found->get<std::string>();
  // The limit counts bytes, not characters. out has been written by now, so after a failure it may
  // hold the refused text and must not be used.
  if (out.empty() || out.size() > MAX_RESULT_TEXT) {
    reason = std::string(name) + " must hold 1 to " + std::to_string(MAX_RESULT_TEXT) + " bytes";
    return false;
  }
  if (holds_control(out)) {
    reason = std::string(name) + " holds a control character";
    return false;
  }
  return true;
}

// Accepts low and high themselves. A number written as 10.0 or 1e3 is a float to the JSON reader
// and is refused, even though its value is whole.
bool read_integer(const json& object, const char* name, std::int64_t low, std::int64_t high,
                  std::int64_t& out, std::string& reason) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) {
    reason = std::string(name) + " must be an integer";
    return false;
  }
  // The reader keeps non-negative integers as unsigned 64-bit values. Without this test
  // 18446744073709551615 would convert to -1, and the caller would be judging a different number
  // from the one sent.
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    reason = std::string(name) + " is out of range";
    return false;
  }
  out = found->get<std::int64_t>();
  if (out < low || out > high) {
    reason = std::string(name) + " is out of range";
    return false;
  }
  return true;
}

// Leaves room for adding up without overflow: eight slots at this limit reach half of the int64
// maximum, four phases a quarter.
constexpr std::int64_t MAX_SCORE = std::numeric_limits<std::int64_t>::max() / 16;

// Appends to the vectors in out, so the caller must pass a fresh phase. expected_threads fixes
// both the thread count and the number of slots.
bool read_phase(const json& phase, int expected_threads, result_phase& out, std::string& reason) {
  const std::string which = "phase of " + std::to_string(expected_threads) + " threads";
  if (!phase.is_object()) {
    reason = which + " must be an object";
    return false;
  }
  std::int64_t threads = 0;
  if (!read_integer(phase, "threads", 1, 8, threads, reason)) return false;
  if (threads != expected_threads) {
    reason = "phases must run 1, 2 and 4 threads, and 8 only with processor count \"8\"";
    return false;
  }
  out.threads = expected_threads;
  const auto slots = phase.find("slots");
  if (slots == phase.end() || !slots->is_array() ||
      slots->size() != static_cast<std::size_t>(expected_threads)) {
    reason = which + " must hold " + std::to_string(expected_threads) + " slots";
    return false;
  }
  std::int64_t sum = 0;
  for (std::size_t k = 0; k < slots->size(); ++k) {
    const json& slot = (*slots)[k];
    if (!slot.is_object()) {
      reason = which + ": a slot must be an object";
      return false;
    }
    std::int64_t number = 0, ms = 0, score = 0;
    if (!read_integer(slot, "slot", 1, 8, number, reason) ||
        !read_integer(slot, "ms", 1, std::numeric_limits<std::int32_t>::max(), ms, reason) ||
        !read_integer(slot, "score", 0, MAX_SCORE, score, reason)) {
      reason = which + ": " + reason;
      return false;
    }
    // Slots must come in order, since their number is not stored: it is later taken from the
    // position in the vectors.
    if (number != static_cast<std::int64_t>(k) + 1) {
      reason = which + ": slots must be numbered 1 to " + std::to_string(expected_threads);
      return false;
    }
    // The score must match exactly, not nearly: 2500 ms needs 4000, and 3000 ms needs 3333.
    if (score != score_for_ms(static_cast<std::int32_t>(ms))) {
      reason = which + ", slot " + std::to_string(k + 1) + ": score " + std::to_string(score) +
               " is not 10000 / (" + std::to_string(ms) + " ms / 1000)";
      return false;
    }
    // The cast loses nothing, because ms was limited to the int32 maximum above.
    out.slot_ms.push_back(static_cast<std::int32_t>(ms));
    out.slot_scores.push_back(score);
    sum += score;
  }
  if (!read_integer(phase, "score", 0, MAX_SCORE, out.score, reason)) {
    reason = which + ": " + reason;
    return false;
  }
  if (out.score != sum) {
    reason = which + ": score " + std::to_string(out.score) + " is not the sum of its slots (" +
             std::to_string(sum) + ")";
    return false;
  }
  return true;
}

// The processor count is read first because it decides how many phases must follow. Other texts
// than exactly "8" are accepted and mean three phases.
bool read_run(const json& run, result_document& out, std::string& reason) {
  if (!run.is_object()) {
    reason = "run must be an object";
    return false;
  }
  if (!read_text(run, "processor_count", out.processor_count, reason)) return false;
  const auto completed = run.find("completed");
  // The type is tested before get<bool>, which throws on a value that is not a boolean.
  if (completed == run.end() || !completed->is_boolean() || !completed->get<bool>()) {
    reason = "only a completed run can be shared";
    return false;
  }
  const bool eight = out.processor_count == "8";
  const auto eight_core = run.find("eight_core");
  if (eight_core == run.end() || !eight_core->is_boolean() || eight_core->get<bool>() != eight) {
    reason = "eight_core must be true exactly when the processor count is \"8\"";
    return false;
  }
  const auto phases = run.find("phases");
  if (phases == run.end() || !phases->is_array()) {
    reason = "phases must be an array";
    return false;
  }
  const std::vector<int> expected =
      eight ? std::vector<int>{1, 2, 4, 8} : std::vector<int>{1, 2, 4};
  // Comparing the sizes first keeps the indexing by p in the loop below within the array.
  if (phases->size() != expected.size()) {
    reason = "phases must run 1, 2 and 4 threads, and 8 only with processor count \"8\"";
    return false;
  }
  std::int64_t sum = 0;
  for (std::size_t p = 0; p < expected.size(); ++p) {
    result_phase phase;
    if (!read_phase((*phases)[p], expected[p], phase, reason)) return false;
    sum += phase.score;
    out.phases.push_back(std::move(phase));
  }
  const auto summary = run.find("summary");
  if (summary == run.end() || !summary->is_object()) {
    reason = "summary must be an object";
    return false;
  }
  const char* names[] = {"single", "dual", "quad", "eight"};
  for (std::size_t p = 0; p < 4; ++p) {
    std::int64_t value = 0;
    if (!read_integer(*summary, names[p], 0, MAX_SCORE, value, reason)) {
      reason = "summary: " + reason;
      return false;
    }
    // All four names are required. A run without the eight-thread phase must still send "eight",
    // with the value 0.
    const std::int64_t phase_score = p < out.phases.size() ? out.phases[p].score : 0;
    if (value != phase_score) {
      reason = std::string("summary: ") + names[p] + " is not its phase's score";
      return false;
    }
  }
  if (!read_integer(run, "final_score", 0, MAX_SCORE, out.final_score, reason)) return false;
  if (out.final_score != sum) {
    reason = "final_score " + std::to_string(out.final_score) + " is not the sum of the phases (" +
             std::to_string(sum) + ")";
    return false;
  }
  return true;
}

}  // namespace

// Truncates: 3000 ms gives 10000 / 3 = 3333. Zero and negative times give 0 instead of a division
// by zero or a negative score. read_phase compares with this for equality, so a change in the
// rounding would refuse results that were accepted before.
std::int64_t score_for_ms(std::int32_t ms) {
  if (ms <= 0) return 0;
  return static_cast<std::int64_t>(10000.0 / (ms / 1000.0));
}

// Members that are not looked up are ignored, not refused. The size is checked before parsing,
// which bounds the work one body can cause.
std::optional<result_document> parse_result(std::string_view body, std::string& reason) {
  if (body.size() > MAX_RESULT_BYTES) {
    reason = "a result is at most " + std::to_string(MAX_RESULT_BYTES) + " bytes";
    return std::nullopt;
  }
  // With false as the last argument, malformed JSON gives a discarded value instead of an
  // exception.
  const json document = json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    reason = "the body is not a JSON object";
    return std::nullopt;
  }
  result_document result;
  if (!read_text(document, "id", result.id, reason)) return std::nullopt;
  if (!is_result_id(result.id)) {
    reason = "id must be 32 lower-case hex digits";
    return std::nullopt;
  }
  std::int64_t cpus = 0;
  // The chain stops at the first failure, so reason names the first bad field in this order.
  if (!read_text(document, "program_version", result.program_version, reason) ||
      !read_text(document, "kernel_release", result.kernel_release, reason) ||
      !read_text(document, "processor_model", result.processor_model, reason) ||
      !read_integer(document, "logical_cpus", 1, MAX_LOGICAL_CPUS, cpus, reason)) {
    return std::nullopt;
  }
  result.logical_cpus = static_cast<int>(cpus);
  const auto run = document.find("run");
  if (run == document.end()) {
    reason = "run is missing";
    return std::nullopt;
  }
  if (!read_run(*run, result, reason)) return std::nullopt;
  return result;
}

// eight_core, summary and completed are not fields of the result: they are derived again here, in
// the form read_run demands. The ordered type writes members in the order they are added, so equal
// results give equal text.
std::string result_json(const result_document& result) {
  nlohmann::ordered_json phases = nlohmann::ordered_json::array();
  for (const result_phase& phase : result.phases) {
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < phase.slot_ms.size(); ++k) {
      // A braced list of pairs that each start with a string becomes a JSON object. Both vectors
      // must have the same length, as read_phase leaves them.
      slots.push_back({{"slot", k + 1}, {"ms", phase.slot_ms[k]}, {"score", phase.slot_scores[k]}});
    }
    phases.push_back({{"threads", phase.threads}, {"slots", slots}, {"score", phase.score}});
  }
  const char* names[] = {"single", "dual", "quad", "eight"};
  nlohmann::ordered_json summary;
  for (std::size_t p = 0; p < 4; ++p) {
    // Phases that were not run are written as 0, which read_run requires when it reads the text
    // back.
    summary[names[p]] = p < result.phases.size() ? result.phases[p].score : 0;
  }
  nlohmann::ordered_json run = {
      {"processor_count", result.processor_count},
      {"eight_core", result.processor_count == "8"},
      {"phases", phases},
      {"summary", summary},
      {"final_score", result.final_score},
      {"completed", true},
  };
  nlohmann::ordered_json document = {
      {"id", result.id},
      {"program_version", result.program_version},
      {"kernel_release", result.kernel_release},
      {"processor_model", result.processor_model},
      {"logical_cpus", result.logical_cpus},
      {"run", run},
  };
  return document.dump();
}

}  // namespace talmeric::service
