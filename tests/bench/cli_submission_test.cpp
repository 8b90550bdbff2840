// What talmeric-cli --submit sends: the processor model read from /proc/cpuinfo texts, the
// service address, and the result document, which holds nothing but the run and the
// machine facts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/submission.h"
#include "platform/machine.h"

namespace talmeric::cli {
namespace {

TEST(cli_submission, ProcessorModelFromCpuinfo) {
  struct model_case {
    const char* cpuinfo;
    const char* model;
  };
  // The first block wins over later processors, and its "model" line is not taken for "model
  // name". "Model" is preferred to "Hardware" even when it comes later; "Hardware" serves when
  // neither of the others is there. A blank "model name" is passed over for the next one that has
  // text.
  const model_case cases[] = {
      {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel\t\t: 1\n"
       "model name\t: AMD EPYC 7B13\nflags\t\t: fpu\n\nprocessor\t: 1\nmodel name\t: Other\n",
       "AMD EPYC 7B13"},
      {"processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 "
       "Model B Rev 1.4\n",
       "Raspberry Pi 4 Model B Rev 1.4"},
      {"processor : 0\nHardware : Some SoC\n", "Some SoC"},
      {"", "unknown processor"},
      {"model name\t:   \nmodel name\t: Second\n", "Second"},
  };
  for (const model_case& c : cases) {
    EXPECT_EQ(processor_model_from_cpuinfo(c.cpuinfo), c.model) << c.cpuinfo;
  }
  // Cut to 128 bytes at a whole UTF-8 character.
  const std::string long_name = "model name\t: " + std::string(127, 'x') + "\xc3\xa9";
  // The name is 127 + 2 = 129 bytes. A cut at byte 128 would split the two-byte character, so both
  // of its bytes go and 127 remain.
  EXPECT_EQ(processor_model_from_cpuinfo(long_name), std::string(127, 'x'));
}

TEST(cli_submission, ServiceAddress) {
  EXPECT_EQ(service_base("127.0.0.1:38135"), "http://127.0.0.1:38135");
  EXPECT_EQ(service_base("http://example.org/"), "http://example.org");
  EXPECT_EQ(service_base("https://example.org:8443//"), "https://example.org:8443");
}

TEST(cli_submission, DocumentHoldsTheRunAndMachineFactsOnly) {
  run_record record;
  record.processor_count = text("4");
  record.completed = true;
  machine_facts machine{"AMD EPYC 7B13", 2, "6.1.0-13-amd64"};
  const std::string id = new_result_id();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_NE(id, new_result_id());
  const nlohmann::json document =
      nlohmann::json::parse(result_document(record, machine, id, "1.0.0"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  // A json object iterates its keys in sorted order, so the expected list is alphabetical. A field
  // added to the document fails here until it is listed.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kernel_release", "logical_cpus",
                                            "processor_model", "program_version", "run"}));
  EXPECT_EQ(document["logical_cpus"], 2);
  EXPECT_EQ(document["run"]["processor_count"], "4");
}

}  // namespace
}  // namespace talmeric::cli
