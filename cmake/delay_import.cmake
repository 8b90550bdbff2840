# Delay-loaded system libraries for the Windows programs. A system library whose calls all
# come after the start-up box (the internet, OLE and accessibility ones) is loaded at its
# first call instead of before the program's first line: under Wine and on a cold Windows
# each library loaded at start is time before the box.
#
# talmeric_delay_import(NAME DLL) makes the target delay::NAME from the toolchain's own
# import library libNAME.a: its exports, then dlltool's delay-import library for DLL, with
# the toolchain's delay-load helper (libdelayimp).
find_program(TALMERIC_DLLTOOL ${TALMERIC_MINGW_TRIPLET}-dlltool REQUIRED)
find_program(TALMERIC_NM ${TALMERIC_MINGW_TRIPLET}-nm REQUIRED)

function(talmeric_delay_import name dll)
  find_file(TALMERIC_IMPORT_${name} lib${name}.a
    PATHS /usr/${TALMERIC_MINGW_TRIPLET}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(import ${TALMERIC_IMPORT_${name}})
  set(folder ${CMAKE_BINARY_DIR}/delay-import)
  set(def ${folder}/${name}.def)
  set(library ${folder}/lib${name}_delay.a)
  file(MAKE_DIRECTORY ${folder})

  # x64 names its import slots __imp_Name; x86 __imp__Name@bytes (stdcall).
  if(TALMERIC_MINGW_TRIPLET MATCHES "^i686")
    set(slot "__imp__")
    set(kill_at --kill-at)
  else()
    set(slot "__imp_")
    set(kill_at)
  endif()
  execute_process(COMMAND ${TALMERIC_NM} --defined-only --extern-only ${import}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${TALMERIC_NM} could not read ${import}")
  endif()
  string(REGEX MATCHALL " I ${slot}[A-Za-z0-9_@]+" slots "${symbols}")
  set(exports "LIBRARY ${dll}\nEXPORTS\n")
  foreach(entry ${slots})
    string(REGEX REPLACE "^ I ${slot}" "" export "${entry}")
    string(APPEND exports "  ${export}\n")
  endforeach()
  list(LENGTH slots count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no exports found in ${import}")
  endif()
  file(WRITE ${def} "${exports}")
  # Run in the folder, with a bare file name: dlltool names the library's symbols after it.
  execute_process(COMMAND ${TALMERIC_DLLTOOL} ${kill_at} --input-def ${name}.def --dllname ${dll}
      --output-delaylib lib${name}_delay.a
    WORKING_DIRECTORY ${folder} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${TALMERIC_DLLTOOL} could not make ${library}")
  endif()

  add_library(delay::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(delay::${name} PROPERTIES
    IMPORTED_LOCATION ${library} INTERFACE_LINK_LIBRARIES delayimp)
endfunction()
