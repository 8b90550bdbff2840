/*
 * Builds the JSON document for a finished run, posts it to the service and turns the answer into a
 * submission. The machine facts and a random id go into result_document together with the run, and
 * submit_result sends the resulting string. An answer passes three gates in order: a readable
 * status line, status 201, and a JSON object with the two required strings. Failing one fills
 * error and returns nullopt; on success error is left untouched.
 */
#include "cli/submission.h"

#include <nlohmann/json.hpp>

#include "cli/report.h"
#include "net/fetch_url.h"
#include "platform/machine.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace talmeric::cli {

namespace {

// The whole exchange, connection included, within this limit.
constexpr std::int32_t SUBMISSION_LIMIT_SECONDS = 15;
// Applied after the fetch has returned: it bounds what is parsed or quoted, not what is received.
constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

// The first line of a refusal's text, kept short.
std::string first_line(const std::string& body) {
  // Without a line break find gives npos, and substr then takes the whole body.
  std::string line = body.substr(0, body.find('\n'));
  // A longer line ends up as 203 bytes: 200 of its own and the three dots.
  if (line.size() > 200) line = line.substr(0, 200) + "...";
  return line;
}

// The status code of a raw header block ("HTTP/1.1 201 Created\r\n..."); 0 when none.
int status_code(const text& raw_headers) {
  const std::string_view block = raw_headers.view();
  const std::size_t space = block.find(' ');
  // Both tests come before the substr below: with space at npos, space + 1 would wrap to 0 and the
  // code would be read from the start of the block.
  if (block.rfind("HTTP/", 0) != 0 || space == std::string_view::npos) return 0;
  // In "HTTP/1.1 201 Created" the space is at index 8, so the three characters from index 9 give
  // 201.
  return parse_integer(text(std::string(block.substr(space + 1, 3))));
}

}  // namespace

machine_facts read_machine_facts() {
  return {processor_model(), usable_processor_count(), system_release()};
}

std::string new_result_id() {
  unsigned char bytes[16];
  // An empty id is the failure signal, so a caller has to test for it before building a document.
  if (!system_random_bytes(bytes, sizeof bytes)) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7", and 16 bytes give 32 digits.
    id += HEX[b >> 4];
    id += HEX[b & 15];
  }
  return id;
}

std::string result_document(const run_record& record, const machine_facts& machine,
                            const std::string& id, const std::string& program_version) {
  // The ordered variant keeps the members in the order written here; plain json would sort them by
  // key.
  const nlohmann::ordered_json document = {
      {"id", id},
      {"program_version", program_version},
      {"kernel_release", machine.kernel_release},
      {"processor_model", machine.processor_model},
      {"logical_cpus", machine.logical_cpus},
      {"run", run_document(record)},
  };
  // Indent -1 puts everything on one line. The replace handler turns invalid UTF-8, say in a
  // processor name, into U+FFFD, where the default handler would throw.
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string service_base(std::string_view address) {
  std::string base(address);
  // An address that already names a scheme keeps it, whichever it is.
  if (base.find("://") == std::string::npos) base = "http://" + base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::optional<submission> submit_result(const std::string& base, const std::string& document,
                                        std::string& error) {
  // Sent through the program's own fetch and the platform's Internet layer; no redirect
  // is followed.
  text raw_headers;
  const byte_string body = fetch_url(text(base + "/results"),
                                     {.method = 1,
                                      .extra_headers = text("Content-Type: application/json\r\n"),
                                      .post_data = byte_string(document),
                                      .timeout_seconds = SUBMISSION_LIMIT_SECONDS,
                                      .raw_headers_out = &raw_headers,
                                      .allow_redirect = false});
  // A JSON object cut off before its closing brace no longer parses, so an oversized success
  // answer ends in the "could not be read" error.
  const std::string answer(body.view().substr(0, MAX_ANSWER_BYTES));
  const int status = status_code(raw_headers);
  if (status == 0) {
    error = "the service at " + base + " did not answer";
    return std::nullopt;
  }
  // Only 201 counts as accepted; a 200 or a redirect status is reported as a refusal.
  if (status != 201) {
    error = "the service refused it (" + std::to_string(status) + ": " + first_line(answer) + ")";
    return std::nullopt;
  }
  // With exceptions turned off, malformed input gives a discarded value, which the next test
  // catches.
  const nlohmann::json figures = nlohmann::json::parse(answer, nullptr, false);
  // The order matters: operator[] on a const object must not be given a missing key, so contains
  // guards each lookup.
  if (figures.is_discarded() || !figures.is_object() || !figures.contains("page") ||
      !figures["page"].is_string() || !figures.contains("standing") ||
      !figures["standing"].is_string()) {
    error = "the service's answer could not be read";
    return std::nullopt;
  }
  submission shared;
  // The answer's page is appended as it stands, so it has to be a path starting with '/' when base
  // has been through service_base.
  shared.page = base + figures["page"].get<std::string>();
  shared.standing = figures["standing"].get<std::string>();
  // The figures are optional: a missing, negative or fractional one becomes 0 and the submission
  // still succeeds. 63 stays 63, while 63.5 gives 0.
  const auto number = [&figures](const char* name) -> std::size_t {
    const auto found = figures.find(name);
    return found != figures.end() && found->is_number_unsigned() ? found->get<std::size_t>() : 0;
  };
  shared.total = number("total");
  shared.slower = number("slower");
  shared.faster_than_percent = number("faster_than_percent");
  shared.model_place = number("model_place");
  shared.model_total = number("model_total");
  return shared;
}

}  // namespace talmeric::cli
