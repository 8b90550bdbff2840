// Sanitizer defaults for programs that run the web engine, compiled into every program
// that links the window library (the runtime looks these hooks up in the program). The engine is a
// system library built without the sanitizers: it frees some of its own objects with a
// size other than the one it allocated them with, and it keeps allocations (its own and
// fontconfig's) to the end of the process, which never tears the engine down. Neither is
// this program's doing; both are reported inside the engine's code only. Settings given
// in ASAN_OPTIONS / LSAN_OPTIONS still win.
#if defined(__SANITIZE_ADDRESS__)

extern "C" const char* __asan_default_options() {
  return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\n"
         "leak:libfontconfig.so\n";
}

#endif
