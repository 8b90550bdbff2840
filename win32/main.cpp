#include "platform/win32/system_headers.h"
#include "win32/program.h"

// The program takes no command line.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return talmeric::win32::run_program();
}
