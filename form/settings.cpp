/*
 * Reads each setting from its environment variable, falls back to the configured default, and
 * converts the result from UTF-8 to code page 936 by way of UTF-16. Nothing is cached, so each
 * call looks at the environment again.
 */
#include "form/settings.h"

#include <string>

#include "platform/code_pages.h"
#include "platform/environment.h"

namespace talmeric {

namespace {

// UTF-8 bytes as a code page 936 text; a character without a code page 936 form
// becomes "?".
text gbk_from_utf8(const text& utf8) {
  if (utf8.empty()) return text();
  // The first call of each pair only measures. Length -1 makes the sizes include the final zero:
  // two Chinese characters, 6 bytes in UTF-8, need 3 units and then 5 bytes.
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (units <= 0) return text();
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), units);
  const int bytes = WideCharToMultiByte(936, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return text();
  std::string gbk(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(936, 0, wide.data(), -1, gbk.data(), bytes, nullptr, nullptr);
  return text(gbk);
}

// The default goes through the same conversion, so it has to be UTF-8 as well.
text setting(const char* variable, const char* configured_default) {
  const text value = environment_value(text(variable));
  return gbk_from_utf8(value.empty() ? text(configured_default) : value);
}

}  // namespace

text chat_group_number() {
  return setting("TALMERIC_CHAT_GROUP_NUMBER", TALMERIC_DEFAULT_CHAT_GROUP_NUMBER);
}

text presence_page_address() {
  return setting("TALMERIC_PRESENCE_PAGE_ADDRESS", TALMERIC_DEFAULT_PRESENCE_PAGE_ADDRESS);
}

text hit_counter_host() {
  return setting("TALMERIC_HIT_COUNTER_HOST", TALMERIC_DEFAULT_HIT_COUNTER_HOST);
}

}  // namespace talmeric
