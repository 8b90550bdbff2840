/*
 * Reads variables straight from `environ` and defines NUMBER_OF_PROCESSORS if no entry has that
 * name in any case. Lookups and that check share find_entry, whose result points into the
 * environment itself, just past the "=". Since setenv may change that storage, such a pointer must
 * not be kept across it.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/machine.h"

extern char** environ;

namespace talmeric {

namespace {

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The "NAME=value" entry whose name matches, an exact match before one that differs in
// case; nullptr when there is none.
const char* find_entry(std::string_view name) {
  if (name.empty() || environ == nullptr) return nullptr;
  const char* folded_match = nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view line(*entry);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view entry_name = line.substr(0, equals);
    if (entry_name == name) return *entry + equals + 1;
    if (folded_match == nullptr && same_name_ignoring_case(entry_name, name)) {
      folded_match = *entry + equals + 1;
    }
  }
  return folded_match;
}

}  // namespace

text environment_value(const text& name) {
  // An entry's name ends at its first "=", so a name that contains one can match nothing.
  if (name.view().find('=') != std::string_view::npos) return text();
  const char* value = find_entry(name.view());
  return value != nullptr ? text(value) : text();
}

void ensure_number_of_processors() {
  // A variable that exists with an empty value yields a pointer to "", not nullptr, and so counts
  // as set.
  if (find_entry("NUMBER_OF_PROCESSORS") != nullptr) return;
  setenv("NUMBER_OF_PROCESSORS", std::to_string(usable_processor_count()).c_str(), 0);
}

}  // namespace talmeric
