// Where a code page 936 text meets a widget: the one place texts become QString.
#pragma once

#include <QString>

#include "text/text.h"

namespace talmeric {

// Decodes the text's code page 936 bytes with the platform's converter
// (MultiByteToWideChar); a byte sequence without a character becomes the replacement
// character.
QString to_qstring(const text& value);

}  // namespace talmeric
