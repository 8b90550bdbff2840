/*
 * Finds the engine and keeps its pointer: an entry point linked into the program comes first, and
 * only when that yields nothing is the module opened, at most once.
 */
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/linux/private_modules.h"
#include "platform/linux/windows/browser_engine.h"

namespace talmeric {

namespace {

browser_engine* engine = nullptr;
bool module_tried = false;

using entry_function = browser_engine* (*)();

browser_engine* load_module() {
  std::string error;
  void* module = open_private_module("talmeric-browser.so", error);
  if (module == nullptr) {
    std::fprintf(stderr, "talmeric: the web engine module could not be loaded: %s\n",
                 error.c_str());
    return nullptr;
  }
  auto entry = reinterpret_cast<entry_function>(::dlsym(module, "talmeric_browser_engine"));
  browser_engine* made = entry != nullptr ? entry() : nullptr;
  if (made == nullptr) {
    std::fprintf(stderr, "talmeric: the web engine module has no entry point\n");
  }
  return made;
}

}  // namespace

browser_engine* loaded_browser_engine() {
  // The weak symbol's address is null when the program does not link the engine side, so it is
  // tested before the call.
  if (engine == nullptr && &talmeric_browser_engine != nullptr) engine = talmeric_browser_engine();
  return engine;
}

browser_engine* load_browser_engine() {
  if (loaded_browser_engine() == nullptr && !module_tried) {
    // Set before loading, so a failed attempt is not repeated.
    module_tried = true;
    engine = load_module();
  }
  return engine;
}

}  // namespace talmeric
