/*
 * Answers questions about the computer from Windows itself: processors open to this process,
 * processor name, system version and random bytes. The functions share no state and can be called
 * in any order. The first three return a substitute when a query fails, while the random source
 * reports failure through its result, which callers must check before using the buffer.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <bit>
#include <string>

#include "platform/code_page_text.h"
#include "platform/machine.h"

namespace talmeric {

int usable_processor_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    // Each set bit is one processor the process may run on: a mask of 0b1011 gives 3.
    return std::popcount(static_cast<std::uintptr_t>(process));
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

std::string processor_model() {
  // The name the system keeps for the first processor, as UTF-16 so that it converts
  // exactly.
  wchar_t name[256] = {};
  ::DWORD size = sizeof name;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name,
                     &size) != ERROR_SUCCESS) {
    return "unknown processor";
  }
  const int units = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the closing zero, so 1 means an empty name and 0 a failed conversion.
  if (units <= 1) return "unknown processor";
  std::string utf8(static_cast<std::size_t>(units), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8.data(), units, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(units - 1));
  return clean_processor_model(utf8);
}

std::string system_release() {
  // RtlGetVersion tells the real version; GetVersionEx tells what the manifest allows.
  using rtl_get_version = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto get_version = ntdll != nullptr ? reinterpret_cast<rtl_get_version>(reinterpret_cast<void*>(
                                            ::GetProcAddress(ntdll, "RtlGetVersion")))
                                      : nullptr;
  OSVERSIONINFOW version{};
  // RtlGetVersion needs the structure's size filled in before the call; its result of 0 is
  // success.
  version.dwOSVersionInfoSize = sizeof version;
  if (get_version == nullptr || get_version(&version) != 0) return "unknown";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
}

bool system_random_bytes(void* buffer, std::size_t size) {
  // The null algorithm handle is valid only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer),
                                          static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace talmeric
