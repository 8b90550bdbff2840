#include "text/gbk_literal.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/code_page_text.h"

namespace talmeric::detail {

text gbk_from_utf8_literal(std::string_view utf8) {
  const std::optional<std::string> gbk = convert_code_page(utf8, CP_UTF8, 936, true);
  if (!gbk) {
    // A literal without a code page 936 form is a programming error: stop, do not guess.
    std::fprintf(stderr, "talmeric: literal has no code page 936 form\n");
    std::abort();
  }
  return text(*gbk);
}

}  // namespace talmeric::detail
