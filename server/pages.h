// The bodies the service answers with. HTML pages are code page 936 (GBK) bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/counts/count_store.h"

namespace talmeric::service {

inline constexpr const char* GBK_HTML = "text/html; charset=GBK";

// Longest counter id accepted; ids are printable ASCII without spaces.
inline constexpr std::size_t MAX_COUNTER_ID_LENGTH = 64;
bool is_valid_counter_id(std::string_view id);

// The hit-counter page: each count comes right after its label and is ended by "&", the
// form clients cut the numbers out by: "今天访问：12&nbsp;&nbsp;累计访问：3456&nbsp;".
std::string count_page(const use_counts& counts);

// The presence page. Clients read the 25th DIV of the page, so 24 empty DIVs come first
// (none named "25"); the 25th holds the count between its markers:
// 在线:<label style="COLOR: yellow" id="zxrsts">N</label>人&nbsp;
// A small script refreshes N from /online/count every few seconds.
std::string presence_page(std::size_t online);
// The text of the presence page's script element (what its Content-Security-Policy hash
// is taken of).
std::string presence_script();

// The JSON answer of /online/count: {"online":N}
std::string online_json(std::size_t online);

}  // namespace talmeric::service
