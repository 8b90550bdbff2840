// The program's private modules: shared objects installed with the window program (in
// its own folder under the architecture's library folder) that it loads when it first
// needs them, so that their libraries do not slow its start.
#pragma once

#include <string>
#include <string_view>

namespace talmeric {

// Where file_name is looked for: the module folder relative to the running program's own
// file, as the packages and the build tree lay them out.
std::string private_module_path(std::string_view file_name);

// Opens file_name from the module folder, binding every symbol at once; nullptr, with the
// reason in error, when it cannot. The module is never closed. Any thread.
void* open_private_module(std::string_view file_name, std::string& error);

}  // namespace talmeric
