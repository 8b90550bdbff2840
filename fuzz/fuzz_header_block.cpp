// The header block of HttpSendRequestA taken apart into lines
// (platform/linux/internet/header_block.cpp, parse_header_block).
//
// Checked: every line has an HTTP token for a name and no CR or LF anywhere; the lines
// written back as a block ("Name:value\r\n" each) parse to the same lines; has_header
// finds each name in any case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/linux/internet/ascii.h"
#include "platform/linux/internet/header_block.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const std::vector<internet::header_line> lines = internet::parse_header_block(block);
  std::string written;
  for (const internet::header_line& line : lines) {
    fuzz::require(internet::ascii::is_token(line.name));
    fuzz::require(line.value.find_first_of("\r\n") == std::string::npos);
    fuzz::require(internet::has_header(lines, internet::ascii::lower(line.name)));
    written += line.name + ":" + line.value + "\r\n";
  }
  fuzz::require(internet::parse_header_block(written) == lines);
  // Without its final line end, the block reads the same.
  if (!written.empty()) {
    written.resize(written.size() - 2);
    fuzz::require(internet::parse_header_block(written) == lines);
  }
  return 0;
}
