/*
 * Sends the service's state to systemd as KEY=value lines, all through send().
 */
#include "server/systemd/notify.h"

#include <cstdint>

#ifdef TALMERIC_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace talmeric::service {

namespace {

void send([[maybe_unused]] const std::string& state) {
#ifdef TALMERIC_HAVE_SYSTEMD
  // The environment is left as it is (0): the notes go on for the whole run.
  sd_notify(0, state.c_str());
#endif
}

}  // namespace

bool notify_supported() {
#ifdef TALMERIC_HAVE_SYSTEMD
  return true;
#else
  return false;
#endif
}

void notify_ready(const std::string& status) {
  // The newline separates two assignments in one message, so one inside status would start
  // another.
  send("READY=1\nSTATUS=" + status);
}

void notify_alive() {
  send("WATCHDOG=1");
}

void notify_stopping() {
  send("STOPPING=1");
}

void notify_status(const std::string& status) {
  send("STATUS=" + status);
}

std::optional<std::chrono::microseconds> watchdog_interval() {
#ifdef TALMERIC_HAVE_SYSTEMD
  std::uint64_t usec = 0;
  // The 0 keeps the environment variables, so a later call can read them again.
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    // Half leaves room for a late note: a time-out of 30000000 gives 15 seconds.
    return std::chrono::microseconds(static_cast<long long>(usec / 2));
  }
#endif
  return std::nullopt;
}

}  // namespace talmeric::service
