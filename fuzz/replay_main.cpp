// The fuzz harnesses without a fuzzing engine, where libFuzzer is not at hand (the
// Windows programs): "replay NAME FOLDER" feeds every file of FOLDER (a corpus,
// fuzz/seeds/NAME/) once to harness NAME, in name order. A harness that finds a broken
// property aborts, and the run fails with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/replay_harnesses.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: replay NAME FOLDER\n");
    return 2;
  }
  const std::string_view name = argv[1];
  using talmeric::fuzz::replay_harness;
  const replay_harness* const first = talmeric::fuzz::replay_harnesses;
  const replay_harness* const last = first + talmeric::fuzz::replay_harness_count;
  const replay_harness* const found =
      std::find_if(first, last, [&](const replay_harness& h) { return name == h.name; });
  if (found == last) {
    std::fprintf(stderr, "replay: no harness %s\n", argv[1]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "replay: %s holds no input\n", argv[2]);
    return 1;
  }
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s\n", file.filename().string().c_str());
    std::fflush(stdout);
    found->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], files.size());
  return 0;
}
