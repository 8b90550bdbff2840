// The harnesses a replay program holds: each harness's LLVMFuzzerTestOneInput is
// compiled under the name talmeric_fuzz_NAME (fuzz/replay.cmake), and the list is made
// with them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talmeric::fuzz {

struct replay_harness {
  const char* name;
  int (*run)(const std::uint8_t* data, std::size_t size);
};

extern const replay_harness replay_harnesses[];
extern const std::size_t replay_harness_count;

}  // namespace talmeric::fuzz
