// The Windows headers, as the layer's interfaces take them on Windows: their constants
// (WAIT_TIMEOUT, CP_UTF8, S_OK, INTERNET_FLAG_RELOAD, ...) are the system's own macros
// there, so the interfaces define their own only on other systems.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: wininet.h needs its types.
#include <wininet.h>
