// Telling systemd how the service is doing (sd_notify): ready, alive (the watchdog),
// stopping. Without libsystemd at build time, or when systemd did not start the service
// (no NOTIFY_SOCKET), each call does nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace talmeric::service {

// True when built with libsystemd.
bool notify_supported();

// READY=1, with a status line.
void notify_ready(const std::string& status);
// WATCHDOG=1.
void notify_alive();
// STOPPING=1.
void notify_stopping();
// A STATUS= line alone.
void notify_status(const std::string& status);

// How often to tell the watchdog the service is alive: half of WATCHDOG_USEC, when
// systemd asks for it.
std::optional<std::chrono::microseconds> watchdog_interval();

}  // namespace talmeric::service
