/*
 * Opens shared objects from a folder found relative to the running program's file, so the result
 * does not depend on the current directory.
 */
#include "platform/linux/private_modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace talmeric {

namespace {

// The folder of the running program's file; empty when it cannot be read.
std::string program_folder() {
  std::array<char, 4096> buffer{};
  // readlink writes no zero byte; the length it returns marks the end of the path.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string private_module_path(std::string_view file_name) {
  return program_folder() + "/" TALMERIC_MODULE_FOLDER_FROM_PROGRAM "/" + std::string(file_name);
}

void* open_private_module(std::string_view file_name, std::string& error) {
  const std::string path = private_module_path(file_name);
  // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries, so callers
  // reach them through the returned handle.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : path + ": cannot be opened";
  }
  return module;
}

}  // namespace talmeric
