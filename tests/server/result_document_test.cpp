// The checks on a submitted result: good results pass, and each rule broken once is
// refused with its reason.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "server/results/result_document.h"
#include "tests/server/result_samples.h"

namespace talmeric::service {
namespace {

using nlohmann::json;
using testing::sample_result;

TEST(result_document, ScoreIsTenThousandOverSecondsTruncated) {
  EXPECT_EQ(score_for_ms(1000), 10000);
  EXPECT_EQ(score_for_ms(3), 3333333);
  EXPECT_EQ(score_for_ms(1234), 8103);  // 8103.7...
  EXPECT_EQ(score_for_ms(7), 1428571);
}

TEST(result_document, GoodResultsAreReadAndStoredFormReadsBack) {
  for (const std::string count : {"4", "8", "16"}) {
    SCOPED_TRACE(count);
    const json sent = sample_result(7, "AMD EPYC 7B13", 900, count);
    std::string reason;
    const std::optional<result_document> read = parse_result(sent.dump(), reason);
    ASSERT_TRUE(read) << reason;
    EXPECT_EQ(read->processor_model, "AMD EPYC 7B13");
    // The exact count "8" adds the phase of 8 threads; "16" has the same three phases of 1, 2 and
    // 4 threads as "4".
    EXPECT_EQ(read->phases.size(), count == "8" ? 4u : 3u);
    EXPECT_EQ(read->final_score, sent["run"]["final_score"].get<std::int64_t>());

    // The stored form must pass the same checks as a submission and come out unchanged when
    // written again, so a field that parse_result needs and result_json drops would show here.
    const std::optional<result_document> again = parse_result(result_json(*read), reason);
    ASSERT_TRUE(again) << reason;
    EXPECT_EQ(result_json(*again), result_json(*read));
  }
}

TEST(result_document, StoredFormKeepsOnlyKnownFields) {
  json sent = sample_result(1, "Model", 900);
  // Unknown fields, at the top level or inside run, do not get the result refused; they are left
  // out when it is written. One search covers both, as "alice-laptop" holds "alice" too.
  sent["user"] = "alice";
  sent["run"]["host"] = "alice-laptop";
  std::string reason;
  const std::optional<result_document> read = parse_result(sent.dump(), reason);
  ASSERT_TRUE(read) << reason;
  const std::string stored = result_json(*read);
  EXPECT_EQ(stored.find("alice"), std::string::npos);
}

// One way to spoil a good document: break_it changes it in place, and reason_contains is a part of
// the text parse_result must then give, so the rest of the wording may change.
struct broken_case {
  const char* rule;
  std::function<void(json&)> break_it;
  const char* reason_contains;
};

void drop_last_slot_of_phase(json& doc, int phase) {
  // phase is an index into the array, not a thread count: index 2 is the phase of 4 threads, which
  // is left with 3 slots. The phase must hold at least one slot, or size() - 1 wraps round.
  json& slots = doc["run"]["phases"][phase]["slots"];
  slots.erase(slots.size() - 1);
}

const broken_case broken_cases[] = {
    {"slot score is not 10000 / seconds",
     [](json& d) {
       // This puts the phase's sum off by one as well, so the case also fixes the order of the
       // checks: the slot's own score is reported first.
       d["run"]["phases"][1]["slots"][0]["score"] =
           d["run"]["phases"][1]["slots"][0]["score"].get<int>() + 1;
     },
     "is not 10000 / ("},
    {"phase score is not the sum of its slots",
     [](json& d) {
       // The summary and the final score no longer match this phase either, yet the sum of its
       // slots must be the reason given.
       d["run"]["phases"][2]["score"] = d["run"]["phases"][2]["score"].get<int>() + 1;
     },
     "is not the sum of its slots"},
    {"final score is not the sum of the phases",
     [](json& d) { d["run"]["final_score"] = d["run"]["final_score"].get<int>() - 1; },
     "is not the sum of the phases"},
    {"a phase of 8 without processor count \"8\"",
     [](json& d) {
       // Starts from a sound run with the phase of 8, then changes the count and the flag
       // together. Changing one alone would make them disagree, which is the next case's rule.
       json eight = sample_result(1, "m", 900, "8");
       d = eight;
       d["run"]["processor_count"] = "4";
       d["run"]["eight_core"] = false;
     },
     "phases must run 1, 2 and 4 threads"},
    {"eight_core flag disagrees with the processor count",
     [](json& d) { d["run"]["eight_core"] = true; }, "eight_core must be true exactly when"},
    {"processor count \"8\" without the phase of 8",
     [](json& d) {
       // The flag goes with the count, so that the missing phase is what is wrong.
       d["run"]["processor_count"] = "8";
       d["run"]["eight_core"] = true;
     },
     "phases must run 1, 2 and 4 threads"},
    {"slot count other than 1, 2, 4", [](json& d) { d["run"]["phases"][1]["threads"] = 3; },
     "phases must run 1, 2 and 4 threads"},
    {"a phase missing a slot", [](json& d) { drop_last_slot_of_phase(d, 2); }, "must hold 4 slots"},
    {"slots numbered out of order",
     [](json& d) {
       // Swapping whole slots keeps each score right for its time and leaves the sum as it was;
       // only the numbering is broken.
       std::swap(d["run"]["phases"][1]["slots"][0], d["run"]["phases"][1]["slots"][1]);
     },
     "numbered 1 to 2"},
    {"a slot time of 0 ms", [](json& d) { d["run"]["phases"][0]["slots"][0]["ms"] = 0; },
     "out of range"},
    {"summary differs from the phases", [](json& d) { d["run"]["summary"]["dual"] = 1; },
     "summary: dual"},
    {"run not completed", [](json& d) { d["run"]["completed"] = false; }, "completed run"},
    {"id not 32 hex digits", [](json& d) { d["id"] = "ABC"; }, "id must be"},
    {"model too long", [](json& d) { d["processor_model"] = std::string(129, 'x'); },
     "1 to 128 bytes"},
    {"model with a control character", [](json& d) { d["processor_model"] = "a\nb"; },
     "control character"},
    {"model with a C1 control (U+0085)",
     [](json& d) { d["processor_model"] = "Intel\xc2\x85 Core"; }, "control character"},
    {"model with a right-to-left override (U+202E)",
     [](json& d) {
       // The literal is split because a \x escape takes in every hex digit that follows: unsplit,
       // 31B7 would become part of \xae.
       d["processor_model"] =
           "AMD \xe2\x80\xae"
           "31B7 CYPE";
     },
     "control character"},
    {"kernel release with a bidi isolate (U+2066)",
     [](json& d) { d["kernel_release"] = "6.1\xe2\x81\xa6-amd64"; }, "control character"},
    {"program version with a right-to-left mark (U+200F)",
     [](json& d) { d["program_version"] = "1.0\xe2\x80\x8f"; }, "control character"},
    {"model with DEL", [](json& d) { d["processor_model"] = "a\x7f"; }, "control character"},
    {"logical CPUs not a number", [](json& d) { d["logical_cpus"] = "4"; }, "must be an integer"},
    {"score as a string", [](json& d) { d["run"]["final_score"] = "123"; }, "must be an integer"},
    {"no run", [](json& d) { d.erase("run"); }, "run is missing"},
};

TEST(result_document, EachBrokenRuleIsRefusedWithItsReason) {
  for (const broken_case& c : broken_cases) {
    SCOPED_TRACE(c.rule);
    // Each case gets a fresh document, so the changes do not add up. The count defaults to "4", so
    // the phases have indexes 0 to 2.
    json doc = sample_result(3, "Intel(R) Core(TM) i7", 850);
    c.break_it(doc);
    std::string reason;
    EXPECT_FALSE(parse_result(doc.dump(), reason));
    EXPECT_NE(reason.find(c.reason_contains), std::string::npos) << reason;
  }
}

// Guards the other side of the character checks: a refused range drawn one character too wide
// fails here. U+2065 sits just below the refused U+2066, and the last text holds U+061B and
// U+061D, on either side of U+061C.
TEST(result_document, TextsKeepEveryOtherCharacter) {
  // Neighbours of the refused ranges: no-break space, trademark sign, ellipsis, the
  // bidi-neutral U+2065, and Arabic letters next to U+061C.
  for (const char* model : {"Intel\xc2\xa0"
                            "Core\xe2\x84\xa2 i7",
                            "Ryzen\xe2\x80\xa6", "x\xe2\x81\xa5y", "\xd8\x9b\xd8\x9d"}) {
    SCOPED_TRACE(model);
    json doc = sample_result(3, model, 850);
    std::string reason;
    EXPECT_TRUE(parse_result(doc.dump(), reason)) << reason;
  }
}

TEST(result_document, NotJsonAndTooLargeAreRefused) {
  std::string reason;
  EXPECT_FALSE(parse_result("{\"id\":", reason));
  EXPECT_EQ(reason, "the body is not a JSON object");
  // Valid JSON, but an array and not an object.
  EXPECT_FALSE(parse_result("[1,2]", reason));
  // The bytes FF and FE never occur in UTF-8, so the text is refused although its braces and
  // quotes match.
  EXPECT_FALSE(parse_result("{\"processor_model\":\"\xff\xfe\"}", reason));
  // One byte over the limit. Spaces alone would not parse either, so the reason checked next is
  // what shows that the length was the cause.
  EXPECT_FALSE(parse_result(std::string(MAX_RESULT_BYTES + 1, ' '), reason));
  EXPECT_NE(reason.find("at most 8192 bytes"), std::string::npos);
}

}  // namespace
}  // namespace talmeric::service
