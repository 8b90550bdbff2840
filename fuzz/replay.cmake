# talmeric_add_fuzz_replay(TARGET NAMES name... LIBS lib...): the program TARGET holding
# the harnesses fuzz/fuzz_NAME.cpp without a fuzzing engine (replay_main.cpp), for the
# builds that have no libFuzzer. "TARGET NAME FOLDER" replays a corpus through harness NAME.
function(talmeric_add_fuzz_replay target)
  cmake_parse_arguments(ARG "" "" "NAMES;LIBS" ${ARGN})
  set(fuzz ${PROJECT_SOURCE_DIR}/fuzz)
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${target}_harnesses.cpp)
  set(declarations "")
  set(entries "")
  set(sources ${fuzz}/replay_main.cpp ${table})
  foreach(name ${ARG_NAMES})
    list(APPEND sources ${fuzz}/fuzz_${name}.cpp)
    set_source_files_properties(${fuzz}/fuzz_${name}.cpp PROPERTIES
      COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=talmeric_fuzz_${name})
    string(APPEND declarations
      "extern \"C\" int talmeric_fuzz_${name}(const std::uint8_t*, std::size_t);\n")
    string(APPEND entries "    {\"${name}\", &talmeric_fuzz_${name}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${table} CONTENT
"// Made by fuzz/replay.cmake.
#include \"fuzz/replay_harnesses.h\"

${declarations}
namespace talmeric::fuzz {
const replay_harness replay_harnesses[] = {
${entries}};
const std::size_t replay_harness_count = sizeof replay_harnesses / sizeof replay_harnesses[0];
}  // namespace talmeric::fuzz
" @ONLY)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()
