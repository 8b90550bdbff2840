// Code page conversions: MultiByteToWideChar, WideCharToMultiByte and LCMapStringA for
// the code pages this program meets, over ICU.
//
// Code pages: 936 (GBK, ICU "windows-936-2000"), 950 (Big5, "windows-950-2000"),
// 65001 (UTF-8) and 0 (CP_ACP, the system ANSI code page, which is 936 here). Any other
// code page fails. Wide characters are UTF-16 units (char16_t).
//
// As on Windows: a length of -1 means "up to and including the terminating zero", and the
// count then includes the terminator; a capacity of 0 asks for the size needed; a buffer
// that is too small makes the call fail. Every failure returns 0.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include "platform/win32/system_headers.h"
#endif

namespace talmeric {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LCID = std::uint32_t;
using WCHAR = char16_t;

#if !defined(_WIN32)
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD LCMAP_SIMPLIFIED_CHINESE = 0x02000000;
#endif

// The locale of Chinese as used in the People's Republic of China.
inline constexpr LCID LOCALE_CHINESE_PRC = 0x0804;

// The code page that CP_ACP stands for in the Linux backend (on Windows: the system's own).
inline constexpr UINT SYSTEM_ANSI_CODE_PAGE = 936;

// The code page of every text the program holds and shows, whatever the system's.
inline constexpr UINT TEXT_CODE_PAGE = 936;

// Bytes in code_page to UTF-16 units. Bytes that do not form a character become a
// replacement character. Flags other than 0 are not supported and fail.
int MultiByteToWideChar(UINT code_page, DWORD flags, const char* source, int source_length,
                        WCHAR* target, int target_capacity);

// UTF-16 units to bytes in code_page. A character without a counterpart becomes
// default_char (its one byte, or its two bytes when the first is a lead byte) when given,
// else the code page's own default "?" ("\xEF\xBF\xBD" in UTF-8). used_default, when
// given, is set to 1 when a default was written and 0 otherwise. UTF-8 accepts neither
// default_char nor used_default. Flags other than 0 are not supported and fail.
int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* source, int source_length,
                        char* target, int target_capacity, const char* default_char,
                        int* used_default);

// Only LCMAP_SIMPLIFIED_CHINESE over code page 936 text (any locale): each Han character
// is replaced by its simplified form when that form has a code page 936 form, otherwise
// kept, so the byte length never changes. Other flags fail.
int LCMapStringA(LCID locale, DWORD map_flags, const char* source, int source_length, char* target,
                 int target_capacity);

}  // namespace talmeric
