// talmeric-cli end to end: one real standard run (several seconds of busy loops), read
// back from its JSON document, and its command line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/benchmark_worker.h"

namespace talmeric {
namespace {

// exit_code keeps -1 when popen fails or the process does not exit normally, for example when a
// signal ends it, so such a run matches neither of the codes the tests expect (0 and 2).
struct process_result {
  int exit_code = -1;
  std::string output;
};

process_result run_cli(const std::string& environment, const std::string& arguments) {
  // The shell sees the environment prefix, then the quoted program path, then the arguments.
  // Standard error is dropped, so output holds standard output alone and can be parsed as one JSON
  // document.
  const std::string command =
      environment + " '" + std::string(TALMERIC_CLI_PATH) + "' " + arguments + " 2>/dev/null";
  process_result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  // The pipe is drained before pclose, as a child with more output than the pipe holds would
  // otherwise block. Each chunk is appended by its length because fread adds no terminator.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

TEST(talmeric_cli, StandardRunReportsEveryPhaseAsJson) {
  const process_result run = run_cli("env NUMBER_OF_PROCESSORS=4", "--json");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const nlohmann::json document = nlohmann::json::parse(run.output);

  EXPECT_EQ(document["processor_count"], "4");
  EXPECT_EQ(document["eight_core"], false);
  EXPECT_EQ(document["completed"], true);
  const nlohmann::json& phases = document["phases"];
  ASSERT_EQ(phases.size(), 3u);
  const int threads[] = {1, 2, 4};
  std::int64_t phase_scores[3] = {};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(threads[p]);
    const nlohmann::json& phase = phases[p];
    EXPECT_EQ(phase["threads"], threads[p]);
    ASSERT_EQ(phase["slots"].size(), static_cast<std::size_t>(threads[p]));
    std::int64_t sum = 0;
    for (int k = 1; k <= threads[p]; ++k) {
      const nlohmann::json& slot = phase["slots"][k - 1];
      EXPECT_EQ(slot["slot"], k);
      const std::int32_t ms = slot["ms"];
      EXPECT_GT(ms, 0);
      // The score is worked out again from the reported time, so the check holds on a machine of
      // any speed.
      EXPECT_EQ(slot["score"], slot_score(ms));
      sum += slot["score"].get<std::int64_t>();
    }
    EXPECT_EQ(phase["score"], sum);
    phase_scores[p] = sum;
  }
  const nlohmann::json& summary = document["summary"];
  EXPECT_EQ(summary["single"], phase_scores[0]);
  EXPECT_EQ(summary["dual"], phase_scores[1]);
  EXPECT_EQ(summary["quad"], phase_scores[2]);
  // A processor count of 4 runs no eight-thread phase, so its total stays 0 and the final score is
  // the sum of three phases.
  EXPECT_EQ(summary["eight"], 0);
  EXPECT_EQ(document["final_score"], phase_scores[0] + phase_scores[1] + phase_scores[2]);
}

TEST(talmeric_cli, HelpAndUnknownOptions) {
  const process_result help = run_cli("", "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("Usage: talmeric-cli"), std::string::npos);
  EXPECT_NE(help.output.find("NUMBER_OF_PROCESSORS"), std::string::npos);

  const process_result unknown = run_cli("", "--threads=3");
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_TRUE(unknown.output.empty());
}

}  // namespace
}  // namespace talmeric
