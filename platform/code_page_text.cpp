#include "platform/code_page_text.h"

#include <climits>

namespace talmeric {

namespace {

constexpr WCHAR REPLACEMENT_CHARACTER = 0xFFFD;

std::optional<std::u16string> to_units(std::string_view bytes, UINT code_page) {
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::u16string units(static_cast<std::size_t>(needed), u'\0');
  if (MultiByteToWideChar(code_page, 0, bytes.data(), length, units.data(), needed) != needed) {
    return std::nullopt;
  }
  return units;
}

std::optional<std::string> from_units(const std::u16string& units, UINT code_page, bool exact) {
  const int length = static_cast<int>(units.size());
  // UTF-8 takes no default character and reports none.
  const bool reports_default = code_page != CP_UTF8;
  int used_default = 0;
  int* used = reports_default ? &used_default : nullptr;
  const int needed =
      WideCharToMultiByte(code_page, 0, units.data(), length, nullptr, 0, nullptr, used);
  if (needed <= 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(code_page, 0, units.data(), length, bytes.data(), needed, nullptr,
                          used) != needed) {
    return std::nullopt;
  }
  if (exact && used_default != 0) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> convert_code_page(std::string_view bytes, UINT from, UINT to,
                                             bool exact) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4)) return std::nullopt;
  std::optional<std::u16string> units = to_units(bytes, from);
  if (!units) return std::nullopt;
  if (exact && units->find(REPLACEMENT_CHARACTER) != std::u16string::npos) return std::nullopt;
  return from_units(*units, to, exact);
}

}  // namespace talmeric
