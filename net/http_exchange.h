// The exchange worker: the body of the thread that fetch_url starts for every fetch.
#pragma once

#include <cstdint>
#include <memory>

#include "net/fetch_channel.h"
#include "net/http_conventions.h"

namespace talmeric {

// Reads the request record from offset 0 of the channel, performs one HTTP exchange
// and writes the result record back from offset 0. Writes nothing when the request
// cannot be read. The thread running it owns a share of the channel, so a driver that
// has given up on it can let go of its own share at any time.
//
// limit_ms is the driver's limit: the Internet layer waits as long for a connection and
// for each next byte (at least 1 ms), so that a worker given up on ends about when its
// driver did, and one still awaited is never cut off sooner.
void run_http_exchange(std::shared_ptr<fetch_channel> channel,
                       std::int32_t limit_ms = DEFAULT_FETCH_LIMIT_MS);

}  // namespace talmeric
