// Temporary stand-in for the exchange worker until the real one is in the tree: answers
// every request with the failure result (empty body, cookies and headers).
#include "net/http_exchange.h"

namespace talmeric {

void run_http_exchange(std::shared_ptr<fetch_channel> channel) {
  std::optional<fetch_record> record = channel->read_record();
  if (!record) return;
  record->item(1) = byte_string();
  record->item(2) = byte_string();
  record->item(6) = byte_string();
  channel->write_record(*record);
}

}  // namespace talmeric
