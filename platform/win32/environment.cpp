#include <windows.h>

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/machine.h"

namespace talmeric {

// The system matches names regardless of case itself.
text environment_value(const text& name) {
  if (name.empty() || name.view().find('=') != std::string_view::npos) return text();
  std::string value(256, '\0');
  for (;;) {
    const ::DWORD length =
        ::GetEnvironmentVariableA(name.c_str(), value.data(), static_cast<::DWORD>(value.size()));
    if (length == 0) return text();
    if (length < value.size()) {
      value.resize(length);
      return text(std::move(value));
    }
    value.assign(length, '\0');  // too small: length is the size needed, zero included
  }
}

void ensure_number_of_processors() {
  if (::GetEnvironmentVariableA("NUMBER_OF_PROCESSORS", nullptr, 0) != 0) return;
  ::SetEnvironmentVariableA("NUMBER_OF_PROCESSORS",
                            std::to_string(usable_processor_count()).c_str());
}

}  // namespace talmeric
