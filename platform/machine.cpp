/*
 * Finds a processor's name in cpuinfo text and brings it into a bounded form without control
 * characters. The keys are tried in order of preference, each with its own pass over the text, and
 * the first value found goes through clean_processor_model.
 */
#include "platform/machine.h"

#include <algorithm>
#include <initializer_list>

namespace talmeric {

namespace {

constexpr std::size_t MODEL_LIMIT = 128;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The value of the first "key : value" line whose key is name.
std::string_view cpuinfo_value(std::string_view cpuinfo, std::string_view name) {
  std::size_t start = 0;
  while (start < cpuinfo.size()) {
    // A last line without a newline makes find return npos, which min turns into the end of the
    // text.
    const std::size_t end = std::min(cpuinfo.find('\n', start), cpuinfo.size());
    const std::string_view line = cpuinfo.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == name) {
      const std::string_view value = trimmed(line.substr(colon + 1));
      // A matching key with an empty value does not end the search; a later line with the same key
      // may still supply one.
      if (!value.empty()) return value;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string clean_processor_model(std::string_view name) {
  std::string value(trimmed(name));
  if (value.empty()) return "unknown processor";
  // The service takes at most 128 bytes; a longer name is cut at a whole character.
  if (value.size() > MODEL_LIMIT) {
    // Steps back while the first dropped byte continues a character. If a two-byte character fills
    // bytes 127 and 128, cut moves from 128 to 127 and the whole character goes.
    std::size_t cut = MODEL_LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
  }
  for (char& c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return value;
}

std::string processor_model_from_cpuinfo(std::string_view cpuinfo) {
  // Keys match exactly, case included, so the numeric "model" and "processor" lines of x86 are not
  // taken for "Model" or "Processor".
  for (const char* key : {"model name", "Model", "Hardware", "Processor", "cpu model", "cpu"}) {
    const std::string_view value = cpuinfo_value(cpuinfo, key);
    if (!value.empty()) return clean_processor_model(value);
  }
  return "unknown processor";
}

}  // namespace talmeric
