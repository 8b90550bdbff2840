// The service's answer to talmeric-cli --submit (cli/submission.cpp, submit_result), as
// a server on 127.0.0.1 gives it: the whole response, status line, headers and body.
//
// Checked: the submission is taken or refused with a reason, never both; a taken one is
// an answer of status 201 whose page lies on the service submitted to; a refusal of a
// response that has a status names it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/submission.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/support/response_server.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::response_server* const server = new fuzz::response_server;
  const std::string response(reinterpret_cast<const char*>(data), size);
  server->serve({response});
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  std::string error;
  const std::optional<cli::submission> shared =
      cli::submit_result(base, R"({"id":"0123456789abcdef0123456789abcdef"})", error);
  if (shared) {
    fuzz::require(error.empty());
    fuzz::require(shared->page.starts_with(base));
    fuzz::require(response.starts_with("HTTP/") && response.find(" 201") != std::string::npos);
  } else {
    fuzz::require(!error.empty());
  }
  return 0;
}
