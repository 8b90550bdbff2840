// Whole texts from one code page to another, through UTF-16 with MultiByteToWideChar and
// WideCharToMultiByte: the one converter the program's folders use for whole texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/code_pages.h"

namespace talmeric {

// bytes (in code page from) as bytes in code page to. Bytes that form no character
// become a replacement character. Empty optional when a code page is not supported, or,
// with exact, when a character has no form in the target code page (or the source had
// bytes that form no character).
std::optional<std::string> convert_code_page(std::string_view bytes, UINT from, UINT to,
                                             bool exact = false);

}  // namespace talmeric
