// Where a code page 936 text meets a widget: the one place texts become QString.
#pragma once

#include <QString>

#include "text/text.h"

namespace talmeric {

// Decodes the text's code page 936 bytes with the platform's converter
// (MultiByteToWideChar); a byte sequence without a character becomes the replacement
// character.
QString to_qstring(const text& value);

// The most of its text the edit box is given to draw, in UTF-16 code units: more than
// its 184 x 136 pixels can show.
inline constexpr qsizetype max_drawn_edit_units = 4096;

// The first units code units of value, one less when that would split a surrogate pair.
QString leading_units(const QString& value, qsizetype units);

}  // namespace talmeric
