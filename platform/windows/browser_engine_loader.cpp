/*
 * Finds the web engine's single entry point and keeps the resulting pointer for the process. An
 * entry point already linked in is preferred; otherwise the module beside the program is opened,
 * at most once. Both lookup functions share the two variables below.
 */
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "platform/windows/browser_engine.h"

namespace talmeric {

namespace {

enum class load_state { not_tried, loaded, failed };

load_state state = load_state::not_tried;
browser_engine* engine = nullptr;

using entry_function = browser_engine* (*)();

// RTLD_LOCAL keeps the module's symbols out of the global scope, so the entry point has to be
// fetched through the handle.
browser_engine* load_module() {
  const QByteArray path = QFile::encodeName(browser_engine_module_path());
  // Never closed: the engine's threads and objects live as long as the process.
  void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "talmeric: the web engine module could not be loaded: %s\n",
                 why != nullptr ? why : path.constData());
    return nullptr;
  }
  auto entry = reinterpret_cast<entry_function>(::dlsym(module, "talmeric_browser_engine"));
  browser_engine* made = entry != nullptr ? entry() : nullptr;
  if (made == nullptr) {
    std::fprintf(stderr, "talmeric: %s has no web engine entry point\n", path.constData());
  }
  return made;
}

}  // namespace

QString browser_engine_module_path() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/" TALMERIC_ENGINE_MODULE_FROM_PROGRAM));
}

browser_engine* loaded_browser_engine() {
  // A null address means the symbol is not linked in, so it is tested before the call.
  if (engine == nullptr && &talmeric_browser_engine != nullptr) {
    engine = talmeric_browser_engine();
    state = load_state::loaded;
  }
  return engine;
}

browser_engine* load_browser_engine() {
  if (loaded_browser_engine() != nullptr) return engine;
  // A failure is remembered: later calls return null without repeating the load or its message.
  if (state == load_state::not_tried) {
    engine = load_module();
    state = engine != nullptr ? load_state::loaded : load_state::failed;
  }
  return engine;
}

}  // namespace talmeric
