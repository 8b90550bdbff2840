// The program's HTTP conventions: the fixed agent text and the default header lines the
// exchange worker adds to a request.
#pragma once

#include <cstdint>

namespace talmeric {

inline constexpr const char* DEFAULT_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";

inline constexpr const char* DEFAULT_ACCEPT_LINE =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";

inline constexpr const char* DEFAULT_ACCEPT_LANGUAGE_LINE = "Accept-Language: zh-cn\r\n";

inline constexpr const char* DEFAULT_CONTENT_TYPE_LINE =
    "Content-Type: application/x-www-form-urlencoded\r\n";

// Written in a caller's header text, suppresses the default Referer line; its first
// exact-case occurrence is removed from the text.
inline constexpr const char* REFERER_SUPPRESSION_MARKER = "RefererNo";

// The time limit of a fetch when its caller gives none, in milliseconds.
inline constexpr std::int32_t DEFAULT_FETCH_LIMIT_MS = 60000;

// Size of each body read and of the raw header buffer.
inline constexpr std::int32_t EXCHANGE_READ_SIZE = 2048;
inline constexpr std::int32_t RAW_HEADER_BUFFER_SIZE = 2048;

}  // namespace talmeric
