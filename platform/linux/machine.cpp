/*
 * Answers questions about the machine from kernel interfaces: processors, system release and
 * random bytes. Each function stands alone and keeps no state.
 */
#include "platform/machine.h"

#include <sched.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace talmeric {

int usable_processor_count() {
  // The call fails when the set is smaller than the kernel's own mask, so the size grows fourfold
  // from 1024 up to 1048576 until it fits.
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
  // Reached when no set worked; this counts online processors, including ones this process may not
  // run on.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::string processor_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::ostringstream text;
  text << cpuinfo.rdbuf();
  return processor_model_from_cpuinfo(text.str());
}

std::string system_release() {
  utsname names{};
  if (uname(&names) != 0 || names.release[0] == '\0') return "unknown";
  return names.release;
}

bool system_random_bytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // May deliver fewer bytes than asked for, so the loop goes on from where it stopped. On false
    // the buffer may be partly filled.
    const ssize_t got = getrandom(bytes, size, 0);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace talmeric
