# What both mingw-w64 toolchains share: the posix-thread compilers, the target's own
# headers and libraries only, and programs that carry their runtime (no DLL beside them).
set(CMAKE_C_COMPILER ${TALMERIC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALMERIC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALMERIC_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALMERIC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
