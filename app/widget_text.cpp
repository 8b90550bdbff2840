/*
 * Converts code page 936 bytes to UTF-16 in two passes, measuring and then filling, and cuts
 * UTF-16 text at a character boundary.
 */
#include "app/widget_text.h"

#include <string>

#include "platform/code_pages.h"

namespace talmeric {

QString to_qstring(const text& value) {
  if (value.empty()) return QString();
  const int length = static_cast<int>(value.size());
  const int units = MultiByteToWideChar(936, 0, value.c_str(), length, nullptr, 0);
  if (units <= 0) return QString();
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(936, 0, value.c_str(), length, wide.data(), units);
  return QString::fromStdU16String(wide);
}

QString leading_units(const QString& value, qsizetype units) {
  if (value.size() <= units) return value;
  // With units 5 and a high surrogate at index 4, its partner at index 5 would be lost, so 4 are
  // kept.
  if (units > 0 && value.at(units - 1).isHighSurrogate()) --units;
  return value.left(units);
}

}  // namespace talmeric
