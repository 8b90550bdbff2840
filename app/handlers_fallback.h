// The routines of other folders that the window wires up, reached through this one
// place while some of them are still being written: each forwards to its folder once
// that exists, and until then does nothing (or gives the configured default).
#pragma once

#include "platform/handles.h"
#include "text/text.h"

class QWidget;

namespace talmeric::wiring {

void start_benchmark();
void update_usage_statistics();
void update_online_count();
void refresh_presence_page();

text chat_group_number();
text presence_page_address();

HWND window_handle_of(QWidget* widget);

void ensure_number_of_processors();
text environment_value(const text& name);

}  // namespace talmeric::wiring
