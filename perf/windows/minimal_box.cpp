// The yardstick of the Windows start-up measure: the least a Win32 program does to show a
// message box.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  MessageBoxW(nullptr, L"minimal", L"minimal box", MB_OK | MB_TASKMODAL);
  return 0;
}
