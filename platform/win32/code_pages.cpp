/*
 * Hands text conversions to the Windows functions of the same names, adapting only the types. The
 * leading :: in each call is essential, since without it the name could resolve to the wrapper
 * itself.
 */
#include "platform/code_pages.h"

namespace talmeric {

// The system's own conversions. WCHAR is char16_t here and wchar_t (16 bits) there.

int MultiByteToWideChar(UINT code_page, DWORD flags, const char* source, int source_length,
                        WCHAR* target, int target_capacity) {
  return ::MultiByteToWideChar(code_page, flags, source, source_length,
                               reinterpret_cast<wchar_t*>(target), target_capacity);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* source, int source_length,
                        char* target, int target_capacity, const char* default_char,
                        int* used_default) {
  ::BOOL used = FALSE;
  // The flag's address is passed only when the caller asks for it, because Windows rejects a
  // non-null one for some code pages, UTF-8 among them.
  const int result = ::WideCharToMultiByte(
      code_page, flags, reinterpret_cast<const wchar_t*>(source), source_length, target,
      target_capacity, default_char, used_default != nullptr ? &used : nullptr);
  // After a failed conversion the caller's flag keeps its old value.
  if (result != 0 && used_default != nullptr) *used_default = used ? 1 : 0;
  return result;
}

int LCMapStringA(LCID locale, DWORD map_flags, const char* source, int source_length, char* target,
                 int target_capacity) {
  return ::LCMapStringA(locale, map_flags, source, source_length, target, target_capacity);
}

}  // namespace talmeric
