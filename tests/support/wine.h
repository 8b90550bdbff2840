// Whether a Windows test program runs under Wine, for the few checks where Wine is known
// to differ from Windows' documented behaviour: such a check is skipped there with the
// reason, and still runs on Linux and on Windows itself.
#pragma once

#if defined(_WIN32)
#include "platform/win32/system_headers.h"
#endif

namespace talmeric::testing {

inline bool running_under_wine() {
#if defined(_WIN32)
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace talmeric::testing

// Skips the rest of a test under Wine, naming what Wine does differently.
#define SKIP_WHERE_WINE_DIFFERS(what)                                            \
  if (::talmeric::testing::running_under_wine()) {                               \
    GTEST_SKIP() << "Wine differs from Windows here (known, not verified under " \
                    "Wine): " what;                                              \
  }
