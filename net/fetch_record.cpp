/*
 * Maps item numbers to array indexes one lower; number 0 turns into a huge index, so at() throws
 * for it just as for 8.
 */
#include "net/fetch_record.h"

#include <cstddef>

namespace talmeric {

byte_string& fetch_record::item(int number) {
  return items.at(static_cast<std::size_t>(number - 1));
}

const byte_string& fetch_record::item(int number) const {
  return items.at(static_cast<std::size_t>(number - 1));
}

text fetch_record::item_text(int number) const {
  return text(item(number).view());
}

void fetch_record::set_item_text(int number, const text& value) {
  item(number) = byte_string(value.view());
}

}  // namespace talmeric
