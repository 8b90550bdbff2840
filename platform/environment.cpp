/*
 * Looks up variables in the process's `environ` and supplies NUMBER_OF_PROCESSORS when it is
 * missing. Both entry points go through find_entry, so a lookup and the check before defining
 * agree on what counts as the same name. The count comes from the affinity mask, with sysconf as
 * the fallback. setenv may move the array that find_entry walks, so defining must not overlap a
 * lookup on another thread.
 */
#include "platform/environment.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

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
    // The walk goes on after a folded match, as an exact one may still follow: with Path=a before
    // PATH=b, "PATH" gives b and "path" gives a.
    if (folded_match == nullptr && same_name_ignoring_case(entry_name, name)) {
      folded_match = *entry + equals + 1;
    }
  }
  return folded_match;
}

// Logical processors this process may run on; at least 1.
long usable_processor_count() {
  // The kernel refuses a mask smaller than its own, so the size grows fourfold from 1024 up to
  // 1048576 processors.
  for (int size = 1024; size <= 1 << 20; size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const bool ok = sched_getaffinity(0, bytes, set) == 0;
    const int count = ok ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (ok) return count > 0 ? count : 1;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
}

}  // namespace

text environment_value(const text& name) {
  if (name.view().find('=') != std::string_view::npos) return text();
  const char* value = find_entry(name.view());
  return value != nullptr ? text(value) : text();
}

void ensure_number_of_processors() {
  if (find_entry("NUMBER_OF_PROCESSORS") != nullptr) return;
  setenv("NUMBER_OF_PROCESSORS", std::to_string(usable_processor_count()).c_str(), 0);
}

}  // namespace talmeric
