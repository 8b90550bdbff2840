#include "cli/submission.h"

#include <curl/curl.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/utsname.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/report.h"

namespace talmeric::cli {

namespace {

constexpr long CONNECT_TIMEOUT_MS = 5000;
constexpr long TRANSFER_TIMEOUT_MS = 15000;
constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The value of the first "key : value" line whose key is name.
std::string cpuinfo_value(std::string_view cpuinfo, std::string_view name) {
  std::size_t start = 0;
  while (start < cpuinfo.size()) {
    const std::size_t end = std::min(cpuinfo.find('\n', start), cpuinfo.size());
    const std::string_view line = cpuinfo.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == name) {
      const std::string value = trimmed(line.substr(colon + 1));
      if (!value.empty()) return value;
    }
    start = end + 1;
  }
  return {};
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* answer = static_cast<std::string*>(target);
  if (answer->size() + size * count > MAX_ANSWER_BYTES) return 0;
  answer->append(data, size * count);
  return size * count;
}

// The first line of a refusal's text, kept short.
std::string first_line(const std::string& body) {
  std::string line = body.substr(0, body.find('\n'));
  if (line.size() > 200) line = line.substr(0, 200) + "...";
  return line;
}

}  // namespace

std::string processor_model_from_cpuinfo(std::string_view cpuinfo) {
  for (const char* key : {"model name", "Model", "Hardware", "Processor", "cpu model", "cpu"}) {
    std::string value = cpuinfo_value(cpuinfo, key);
    if (value.empty()) continue;
    // The service takes at most 128 bytes; a longer name is cut at a whole character.
    if (value.size() > 128) {
      std::size_t cut = 128;
      while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
      value.resize(cut);
    }
    std::string clean;
    for (char c : value) clean += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    return clean;
  }
  return "unknown processor";
}

machine_facts read_machine_facts() {
  machine_facts facts;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::ostringstream text;
  text << cpuinfo.rdbuf();
  facts.processor_model = processor_model_from_cpuinfo(text.str());
  cpu_set_t set;
  CPU_ZERO(&set);
  facts.logical_cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (facts.logical_cpus < 1) facts.logical_cpus = 1;
  utsname names{};
  facts.kernel_release = uname(&names) == 0 ? names.release : "unknown";
  if (facts.kernel_release.empty()) facts.kernel_release = "unknown";
  return facts;
}

std::string new_result_id() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += HEX[b >> 4];
    id += HEX[b & 15];
  }
  return id;
}

std::string result_document(const run_record& record, const machine_facts& machine,
                            const std::string& id, const std::string& program_version) {
  const nlohmann::ordered_json document = {
      {"id", id},
      {"program_version", program_version},
      {"kernel_release", machine.kernel_release},
      {"processor_model", machine.processor_model},
      {"logical_cpus", machine.logical_cpus},
      {"run", run_document(record)},
  };
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string service_base(std::string_view address) {
  std::string base(address);
  if (base.find("://") == std::string::npos) base = "http://" + base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::optional<submission> submit_result(const std::string& base, const std::string& document,
                                        std::string& error) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    error = "the HTTP library could not be set up";
    return std::nullopt;
  }
  const std::string url = base + "/results";
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, document.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(document.size()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TRANSFER_TIMEOUT_MS);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const CURLcode sent = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (sent != CURLE_OK) {
    error = std::string("the service at ") + base + " did not answer (" + curl_easy_strerror(sent) +
            ")";
    return std::nullopt;
  }
  if (status != 201) {
    error = "the service refused it (" + std::to_string(status) + ": " + first_line(answer) + ")";
    return std::nullopt;
  }
  const nlohmann::json figures = nlohmann::json::parse(answer, nullptr, false);
  if (figures.is_discarded() || !figures.is_object() || !figures.contains("page") ||
      !figures["page"].is_string() || !figures.contains("standing") ||
      !figures["standing"].is_string()) {
    error = "the service's answer could not be read";
    return std::nullopt;
  }
  submission shared;
  shared.page = base + figures["page"].get<std::string>();
  shared.standing = figures["standing"].get<std::string>();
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
