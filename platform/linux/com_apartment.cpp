#include "platform/com.h"

namespace talmeric {

// No system COM here: the layer's own late-bound objects need no set-up.
HRESULT system_co_initialize() {
  return S_OK;
}

void system_co_uninitialize() {}

}  // namespace talmeric
