// The platform's HTTP client and cookie store, under the WinINet names and with the
// results the program relies on. On Windows these are WinINet's own calls and cookie
// store (platform/win32/wininet.cpp); what follows is what the Linux backend builds over
// libcurl to give the same results (platform/linux/internet/).
//
// Handles are opaque values that name objects in a registry; a closed or made-up handle
// is refused, never dereferenced. A request is performed in full by HttpSendRequestA:
// the final response's body is kept in memory and handed out by InternetReadFile.
//
// What the layer does with a request:
// - HTTP/1.1; the agent given to InternetOpenA is sent as User-Agent unless the header
//   block has its own User-Agent line.
// - Direct connection, or the http/https entries of a proxy list. Proxy settings of the
//   environment are never used.
// - The header block is taken line by line ("\r\n" ends a line). Empty lines and lines
//   that are not "Name: value" are dropped, a bare CR or LF inside a line becomes a
//   space, and a Host line is dropped (the layer writes the one HTTP needs).
// - No cache: every request goes to the server (INTERNET_FLAG_RELOAD holds always).
// - Stored cookies of the server's host are sent and cookies set by responses are
//   stored, unless INTERNET_FLAG_NO_COOKIES.
// - Redirects (301, 302, 303, 307, 308) are followed to http and https addresses, at
//   most 20 in a row, unless INTERNET_FLAG_NO_AUTO_REDIRECT. A change from http to https
//   is followed only with INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, from https to http only
//   with INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP; otherwise the redirect response is the
//   final one. A POST becomes a GET without body after 301, 302 and 303. The block's
//   Cookie and Authorization lines are not sent to another server.
// - INTERNET_FLAG_SECURE: TLS with the peer's certificate and host name verified.
// - A connection not made within the session's connect time-out, a transfer that
//   stalls (no byte within the session's receive time-out; both 60 seconds unless
//   InternetSetOptionA sets them) or a body over 256 MiB ends the transfer; the body read
//   so far is kept.
// - The body is kept as it arrives, in chunks: no memory is set aside for a length the
//   headers announce, and InternetReadFile gives back each chunk it has read out.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include "platform/win32/system_headers.h"
#endif

namespace talmeric {

using HINTERNET = void*;
using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using BOOL = int;
using INTERNET_PORT = std::uint16_t;

#if !defined(_WIN32)
// InternetOpenA access types.
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

// InternetConnectA.
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;  // the service's default
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// HttpOpenRequestA flags.
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_NEED_FILE = 0x00000010;
inline constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP = 0x00008000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;

// HttpQueryInfoA info level: the status line and header lines of the final response,
// each ending in "\r\n", then an empty line.
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
#endif

// Opens a session. access_type DIRECT ignores proxy; PROXY takes a proxy list of
// entries separated by spaces or ";", each "[http=|https=][http://]host[:port]" (an
// entry without "scheme=" serves both schemes; entries for other schemes are ignored).
// A malformed list, a non-empty bypass list or another access type gives null.
HINTERNET InternetOpenA(const char* agent, DWORD access_type, const char* proxy,
                        const char* proxy_bypass, DWORD flags);

// Names the server of later requests (no network traffic). Null for a service other
// than HTTP or a host name that is empty or not made of letters, digits, ".", "-", "_".
HINTERNET InternetConnectA(HINTERNET internet, const char* server_name, INTERNET_PORT port,
                           const char* user_name, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context);

// Prepares a request. verb null or empty means GET; object_name null or empty means "/".
// Only "HTTP/1.1" (or null) is accepted as version. accept_types, when given, is a
// null-ended list sent as one Accept line; without it no Accept line is added.
HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb, const char* object_name,
                           const char* version, const char* referrer, const char** accept_types,
                           DWORD flags, DWORD_PTR context);

// Performs the request with the header block (headers_length bytes, or up to the first
// zero byte when it is 0xFFFFFFFF) and the optional body. TRUE once the final response's
// headers have arrived, even when its body breaks off later.
BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headers_length,
                      const void* optional, DWORD optional_length);

// Copies up to bytes_to_read bytes of the body into buffer. At the end of the body:
// TRUE with a count of 0, or FALSE with a count of 0 when the body broke off or the
// request was never sent.
BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytes_to_read, DWORD* bytes_read);

// The number of body bytes a sent request holds that InternetReadFile has not read yet
// (the whole body has arrived once HttpSendRequestA has returned).
BOOL InternetQueryDataAvailable(HINTERNET file, DWORD* bytes_available, DWORD flags,
                                DWORD_PTR context);

// HTTP_QUERY_RAW_HEADERS_CRLF: copies the header text and a zero byte into buffer and
// sets *buffer_length to the text's length. FALSE when the request has no response or
// the text and its zero byte do not fit *buffer_length bytes; *buffer_length then holds
// the size needed (zero byte included), and the buffer is left unchanged.
BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, void* buffer, DWORD* buffer_length,
                    DWORD* index);

// INTERNET_OPTION_URL of a sent request: the address of the final response, after
// redirects ("http://host[:port]/path"). Buffer and length as with HttpQueryInfoA.
#if !defined(_WIN32)
inline constexpr DWORD INTERNET_OPTION_URL = 34;
#endif
BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD* buffer_length);

// Time-outs of a session handle (InternetOpenA), in milliseconds, for the requests sent
// later through it: INTERNET_OPTION_CONNECT_TIMEOUT bounds making the connection,
// INTERNET_OPTION_RECEIVE_TIMEOUT the wait for each next byte. INFINITE_TIMEOUT: no bound.
// buffer holds a DWORD and buffer_length is its size.
#if !defined(_WIN32)
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
#endif
inline constexpr DWORD INFINITE_TIMEOUT = 0xFFFFFFFF;
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD buffer_length);

BOOL InternetCloseHandle(HINTERNET handle);

// Stores a cookie for the host of url ("http://" or "https://" address) in the
// process-wide store. cookie_data is the value, optionally followed by attributes as in
// a Set-Cookie line ("1; path=/; max-age=60"); Path, Expires, Max-Age and Secure are
// honoured, Domain is ignored (every cookie belongs to its host alone). A null or empty
// cookie_name stores a cookie without a name. An expiry in the past removes the cookie.
BOOL InternetSetCookieA(const char* url, const char* cookie_name, const char* cookie_data);

// The "name=value; ..." text the store would send to url (cookies without a name appear
// as their value alone). *size: buffer size in, text length out; FALSE when there is no
// cookie for url or the text and its zero byte do not fit (*size then holds the size
// needed). cookie_name is not supported and must be null.
BOOL InternetGetCookieA(const char* url, const char* cookie_name, char* cookie_data, DWORD* size);

}  // namespace talmeric
