/*
 * Starts and ends COM for the calling thread, as a single-threaded apartment.
 */
#include <objbase.h>

#include "platform/com.h"

namespace talmeric {

HRESULT system_co_initialize() {
  return ::CoInitialize(nullptr);
}

void system_co_uninitialize() {
  ::CoUninitialize();
}

}  // namespace talmeric
