// Re-encoding of web page bodies into code page 936, through UTF-16, with the platform's
// code-page functions. No state; any thread.
#pragma once

#include "platform/code_pages.h"
#include "text/text.h"

namespace talmeric {

// UTF-8 text to code page 936.
text utf8_to_gbk(const text& utf8);

// Big5 (code page 950) text to code page 936, traditional characters replaced by
// simplified ones.
text big5_to_simplified_gbk(const text& big5);

// Big5 text to code page 936. A character without a code page 936 form ends the result
// at that point.
text big5_to_gbk(const text& big5);

// Code page 936 text with its traditional characters replaced by simplified ones; the
// byte length never changes.
text gbk_to_simplified(const text& gbk);

// The UTF-16 units (2 bytes each, little-endian) of a text in code_page, ending with a
// zero unit.
byte_string multibyte_to_utf16(const text& source, UINT code_page = CP_UTF8);

// UTF-16 units, read up to the first zero unit, as a text in code_page. A character
// without a counterpart becomes the code page's default character "?".
text utf16_to_multibyte(const byte_string& units, UINT code_page = TEXT_CODE_PAGE);

}  // namespace talmeric
