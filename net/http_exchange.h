// The exchange worker: the body of the thread that fetch_url starts for every fetch.
#pragma once

#include <memory>

#include "net/fetch_channel.h"

namespace talmeric {

// Reads the request record from offset 0 of the channel, performs one HTTP exchange
// and writes the result record back from offset 0. Writes nothing when the request
// cannot be read. The thread running it owns a share of the channel, so a driver that
// has given up on it can let go of its own share at any time.
void run_http_exchange(std::shared_ptr<fetch_channel> channel);

}  // namespace talmeric
