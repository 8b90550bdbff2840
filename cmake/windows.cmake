# The Windows build (presets windows-x64 and windows-x86, cross-built with mingw-w64): the
# portable folders over the Win32 backend, talmeric-cli.exe, and the test programs, which
# run under Wine (tools/wine-run). The window comes with win32/.

option(TALMERIC_WINDOWS_TESTS "Build the Windows test programs (GoogleTest from source)" ON)
set(TALMERIC_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
  "GoogleTest sources to build the Windows test programs with")

# Windows 7 and later; the A and W calls are named explicitly, so no UNICODE switch.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)

# The header-only JSON library from the build machine's packages: only its own folder
# goes on the include path, never the machine's other headers.
find_path(TALMERIC_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
  NO_DEFAULT_PATH)
if(NOT TALMERIC_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)")
endif()
set(nlohmann_folder ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${nlohmann_folder})
file(CREATE_LINK ${TALMERIC_NLOHMANN_INCLUDE}/nlohmann ${nlohmann_folder}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_folder})
set(nlohmann_json_FOUND TRUE)
set(nlohmann_json_DIR ${nlohmann_folder})

# System libraries first called after the start-up box, loaded at their first call.
include(${CMAKE_CURRENT_LIST_DIR}/delay_import.cmake)
talmeric_delay_import(wininet WININET.dll)
talmeric_delay_import(ole32 ole32.dll)
talmeric_delay_import(oleaut32 OLEAUT32.dll)
talmeric_delay_import(oleacc OLEACC.dll)
talmeric_delay_import(advapi32 ADVAPI32.dll)
talmeric_delay_import(bcrypt bcrypt.dll)
talmeric_delay_import(comctl32 COMCTL32.dll)

# The debug information of a program moves to PROGRAM.exe.debug beside it (named in the
# program by a debug link, where debuggers find it). The debug sections are most of the
# file, and under Wine a program that carries them takes about 20 ms longer to put up its
# start-up box (perf/README.md).
function(talmeric_separate_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
      $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug
      --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

add_subdirectory(text)
add_subdirectory(platform)
add_subdirectory(page)
add_subdirectory(net)
add_subdirectory(form)
add_subdirectory(bench)
add_subdirectory(display)
add_subdirectory(cli)
add_subdirectory(win32)
add_subdirectory(perf/windows)

if(TALMERIC_WINDOWS_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TALMERIC_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(name gtest gtest_main gmock gmock_main)
    # GoogleTest's own sources do not build warning-free with every compiler.
    target_compile_options(${name} PRIVATE -w)
  endforeach()
  add_subdirectory(tests/windows)
endif()
