#include "text/gbk_literal.h"

#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace talmeric::detail {

text gbk_from_utf8_literal(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* to = ucnv_open("windows-936-2000", &status);
  if (U_SUCCESS(status)) {
    // A literal without a code page 936 form is a programming error: stop, do not guess.
    ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  UConverter* from = ucnv_open("UTF-8", &status);
  std::string out(utf8.size() * 2 + 4, '\0');
  char* target = out.data();
  const char* source = utf8.data();
  if (U_SUCCESS(status)) {
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, utf8.data() + utf8.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
  }
  ucnv_close(from);
  ucnv_close(to);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "talmeric: literal has no code page 936 form\n");
    std::abort();
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  return text(out);
}

}  // namespace talmeric::detail
