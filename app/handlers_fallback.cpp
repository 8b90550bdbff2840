/*
 * Passes each call on to the function of the same name in the enclosing namespace; three of the
 * routines have empty bodies and do nothing when called.
 */
#include "app/handlers_fallback.h"

#include "app/core/settings.h"
#include "bench/phase_controller.h"
#include "platform/environment.h"
#include "platform/windows/window_registry.h"

namespace talmeric::wiring {

void start_benchmark() {
  // The qualifier is essential: unqualified, the name would find this wrapper first and recurse
  // without end.
  talmeric::start_benchmark();
}

void update_usage_statistics() {}
void update_online_count() {}
void refresh_presence_page() {}

text chat_group_number() {
  return talmeric::chat_group_number();
}

text presence_page_address() {
  return talmeric::presence_page_address();
}

HWND window_handle_of(QWidget* widget) {
  return talmeric::window_handle_of(widget);
}

void ensure_number_of_processors() {
  talmeric::ensure_number_of_processors();
}

text environment_value(const text& name) {
  return talmeric::environment_value(name);
}

}  // namespace talmeric::wiring
