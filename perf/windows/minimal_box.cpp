// The yardstick of perf/windows_startup.sh: the least a Win32 program does to show the
// program's start-up box (the same title and text, task-modal), and nothing else.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring title = std::wstring(13, L' ') + L"BORVALIX" + std::wstring(15, L' ');
  const std::wstring text = std::wstring(12, L' ') + L"QQ\u7fa4\u53f7\uff1a" +
                            std::wstring(3, L' ') + L"10000" + std::wstring(6, L' ');
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_TASKMODAL);
  return 0;
}
