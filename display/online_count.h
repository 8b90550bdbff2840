// The online-user count: 时钟2 reloads the presence page in 超文本浏览框1 every ten
// seconds; 时钟1 reads the count out of the page's DIV "25" every second into 标签34.
// UI thread only.
#pragma once

#include "text/text.h"

namespace talmeric {

// The DIV that holds the count, and the markers around it.
const text& presence_div_identifier();
const text& online_count_start_marker();
const text& online_count_end_marker();

// Handler of 时钟2: loads presence_page_address anew in 超文本浏览框1.
void refresh_presence_page();

// Handler of 时钟1: cuts the count out of the DIV "25" of the browser's page, by way of
// 编辑框1, into online_count_text and 标签34. Every step runs whatever the previous one
// gave; a failure anywhere ends in an empty caption.
void update_online_count();

}  // namespace talmeric
