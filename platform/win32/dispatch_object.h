// A late-bound object of the layer (platform/com.h) over a real IDispatch: properties are
// read and methods called by name with GetIDsOfNames and Invoke.
#pragma once

#include "platform/com.h"

struct IDispatch;

namespace talmeric {

// Takes a reference of its own on dispatch; empty for null.
com_object wrap_dispatch(IDispatch* dispatch);

}  // namespace talmeric
