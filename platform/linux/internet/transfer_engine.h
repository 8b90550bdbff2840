// libcurl, reached through one table of entry points.
//
// libcurl and the libraries it needs (TLS, Kerberos, LDAP, SSH...) take longer to load
// than a plain window program takes to start, so the window program does not link them:
// they come with a module (talmeric-transfer.so, made of http_transfer.cpp; see
// platform/linux/private_modules.h) that it loads on the UI thread once its start-up box is up,
// or else on the first transfer. Programs that link http_transfer.cpp themselves (the
// console program, tests) use it directly.
#pragma once

#include <ctime>

#include "platform/linux/internet/http_transfer.h"

namespace talmeric::internet {

struct transfer_engine {
  // Performs one request in full (http_transfer.h).
  transfer_result (*perform)(const transfer_request& request);
  // The time an HTTP or cookie date names; -1 when the text is not a date.
  std::time_t (*parse_date)(const char* text);
};

// The engine, loading its module on the first call when the program does not link it;
// nullptr when the module cannot be loaded (the reason is written to standard error,
// once). Any thread; loading happens once.
const transfer_engine* load_transfer_engine();

}  // namespace talmeric::internet

// The engine's entry point: defined in http_transfer.cpp, so in the module or in a program
// that links it. Declared weak, so a program without it links and loads the module.
extern "C" const talmeric::internet::transfer_engine* talmeric_transfer_engine()
    __attribute__((weak));
