/*
 * Finds the table of transfer functions and sends requests through it. A program that links the
 * engine has its entry point already; otherwise the module is opened and the entry point looked up
 * by name.
 */
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/linux/internet/transfer_engine.h"
#include "platform/linux/private_modules.h"

namespace talmeric::internet {

namespace {

using entry_function = const transfer_engine* (*)();

const transfer_engine* load_module() {
  std::string error;
  void* module = open_private_module("talmeric-transfer.so", error);
  if (module == nullptr) {
    std::fprintf(stderr, "talmeric: the transfer module could not be loaded: %s\n", error.c_str());
    return nullptr;
  }
  // The name is looked up as plain text, so it must match the extern "C" declaration in
  // transfer_engine.h.
  auto entry = reinterpret_cast<entry_function>(::dlsym(module, "talmeric_transfer_engine"));
  const transfer_engine* engine = entry != nullptr ? entry() : nullptr;
  if (engine == nullptr) std::fprintf(stderr, "talmeric: the transfer module has no entry point\n");
  return engine;
}

}  // namespace

const transfer_engine* load_transfer_engine() {
  // A weak symbol nobody defines has a null address. The static is set once, with concurrent
  // callers waiting, and a failed load is kept too: later calls get nullptr without another try.
  static const transfer_engine* const engine =
      &talmeric_transfer_engine != nullptr ? talmeric_transfer_engine() : load_module();
  return engine;
}

transfer_result perform_transfer(const transfer_request& request) {
  const transfer_engine* engine = load_transfer_engine();
  // Nothing sent: the request fails as a connection that could not be made.
  return engine != nullptr ? engine->perform(request) : transfer_result{};
}

}  // namespace talmeric::internet
