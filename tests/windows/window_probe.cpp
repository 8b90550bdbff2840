// A black-box test of talmeric.exe, as a person or an automation tool meets it: starts
// the program, finds the start-up box by its title and checks its text, presses OK,
// finds the main window and checks every control's text and place against the form
// model, waits for the use counts, clicks the start button, waits for the final score and
// checks it is the sum of the four summaries, closes the window and checks the exit code.
//
// Usage: talmeric-window-probe.exe PROGRAM.exe HIT_COUNTER_HOST
#include "platform/win32/system_headers.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "form/controls.h"
#include "form/startup_message.h"
#include "form/window_layout.h"
#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace talmeric {
namespace {

int failures = 0;
int passes = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    ++passes;
  } else {
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

std::wstring wide(const text& gbk) {
  std::wstring out;
  const int length = static_cast<int>(gbk.size());
  const int units = length > 0 ? MultiByteToWideChar(936, 0, gbk.c_str(), length, nullptr, 0) : 0;
  out.resize(static_cast<std::size_t>(units > 0 ? units : 0));
  if (units > 0) MultiByteToWideChar(936, 0, gbk.c_str(), length, out.data(), units);
  return out;
}

std::string utf8(const std::wstring& units) {
  const int length = static_cast<int>(units.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, units.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, units.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring window_text(HWND window) {
  std::wstring out(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  out.resize(
      static_cast<std::size_t>(GetWindowTextW(window, out.data(), static_cast<int>(out.size()))));
  return out;
}

std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

struct search {
  DWORD process;
  std::wstring class_name;
  HWND found;
};

BOOL CALLBACK visit(HWND window, LPARAM context) {
  auto* wanted = reinterpret_cast<search*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == wanted->process && class_of(window) == wanted->class_name) {
    wanted->found = window;
    return FALSE;
  }
  return TRUE;
}

// The program's top-level window of that class, waited for at most seconds.
HWND wait_for_window(DWORD process, const wchar_t* class_name, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    search wanted{process, class_name, nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&wanted));
    if (wanted.found != nullptr) return wanted.found;
    Sleep(100);
  }
  return nullptr;
}

BOOL CALLBACK collect_children(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

HWND control_window(HWND main, control c) {
  HWND parent = c == control::图片框4
                    ? GetDlgItem(main, static_cast<int>(index_of(control::图片框1)) + 100)
                    : main;
  return GetDlgItem(parent, static_cast<int>(index_of(c)) + 100);
}

std::wstring caption_of(HWND main, control c) {
  return window_text(control_window(main, c));
}

// Waits until the control's text is the one given.
bool wait_for_caption(HWND main, control c, const std::wstring& wanted, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (caption_of(main, c) == wanted) return true;
    Sleep(100);
  }
  return false;
}

long long number_of(HWND main, control c) {
  return std::wcstoll(caption_of(main, c).c_str(), nullptr, 10);
}

// Starts the program with no command line; false, having said why, when it cannot.
bool start_program(const wchar_t* program, PROCESS_INFORMATION& started) {
  std::wstring command = L"\"" + std::wstring(program) + L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  if (CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                     &started)) {
    return true;
  }
  std::printf("FAILED: the program did not start (%lu)\n", GetLastError());
  return false;
}

int run(const wchar_t* program, const wchar_t* host) {
  SetEnvironmentVariableW(L"TALMERIC_HIT_COUNTER_HOST", host);
  SetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", L"2");
  PROCESS_INFORMATION started{};
  if (!start_program(program, started)) return 1;

  // The box comes first, before the main window is shown.
  HWND box = wait_for_window(started.dwProcessId, L"#32770", 60);
  check(box != nullptr, "the start-up box appears");
  if (box == nullptr) return 1;
  // The box is found as soon as it exists; its texts follow while it is set up.
  bool title_shown = false;
  bool text_found = false;
  for (int i = 0; i < 100 && !(title_shown && text_found); ++i) {
    title_shown = window_text(box) == wide(startup_message_title());
    std::vector<HWND> parts;
    EnumChildWindows(box, collect_children, reinterpret_cast<LPARAM>(&parts));
    for (HWND part : parts)
      text_found = text_found || window_text(part) == wide(startup_message_text());
    if (!(title_shown && text_found)) Sleep(100);
  }
  check(title_shown, "the box's title");
  check(text_found, "the box's text");
  HWND main = wait_for_window(started.dwProcessId, L"TalmericMainWindow", 10);
  check(main != nullptr && !IsWindowVisible(main),
        "the main window is not shown while the box is up");
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

  for (int i = 0; i < 100 && (main == nullptr || !IsWindowVisible(main)); ++i) Sleep(100);
  check(main != nullptr && IsWindowVisible(main), "the main window is shown after OK");
  if (main == nullptr) return 1;
  check(window_text(main) == wide("CPU能力测试 TALMERIC"_gbk), "the window's title");
  RECT client{};
  GetClientRect(main, &client);
  check(client.right == window_client_width && client.bottom == window_client_height,
        "the client area's size");

  // Every control: its place, whether it shows, and the labels' captions.
  for (control c : all_controls()) {
    const control_layout& layout = layout_of(c);
    const std::string name(control_name(c));
    if (layout.kind == control_kind::timer) continue;
    HWND child = control_window(main, c);
    check(child != nullptr, name + " is a window");
    if (child == nullptr) continue;
    RECT at{};
    GetWindowRect(child, &at);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&at), 2);
    check(at.left == layout.left && at.top == layout.top && at.right - at.left == layout.width &&
              at.bottom - at.top == layout.height,
          name + "'s place");
    check(((GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0) == initially_visible(c),
          name + "'s visibility");
    if (layout.kind != control_kind::label) continue;
    if (c == control::标签32 || c == control::标签33 || c == control::标签34) continue;
    const std::wstring expected = c == control::标签30 ? L"2" : wide(initial_caption(c));
    check(caption_of(main, c) == expected, name + "'s caption: " + utf8(caption_of(main, c)));
  }

  // The use counts of this start, from the service the program was pointed at.
  check(wait_for_caption(main, control::标签32, wide("今日已使用[1次]"_gbk), 60),
        "标签32 shows today's count: " + utf8(caption_of(main, control::标签32)));
  check(wait_for_caption(main, control::标签33, wide("一共已使用[1次]"_gbk), 10),
        "标签33 shows the total: " + utf8(caption_of(main, control::标签33)));

  // One run: 1, 2 and 4 threads (the processor count reads "2").
  PostMessageW(control_window(main, control::按钮1), BM_CLICK, 0, 0);
  bool started_run = false;
  for (int i = 0; i < 100 && !started_run; ++i) {
    started_run = !IsWindowVisible(control_window(main, control::按钮1));
    Sleep(100);
  }
  check(started_run, "the start button hides while the run goes on");
  bool ended = false;
  for (int i = 0; i < 6000 && !ended; ++i) {
    ended = IsWindowVisible(control_window(main, control::按钮1)) &&
            caption_of(main, control::标签13) != L"0";
    Sleep(100);
  }
  check(ended, "the run ends with a final score");
  const long long sum = number_of(main, control::标签21) + number_of(main, control::标签20) +
                        number_of(main, control::标签19) + number_of(main, control::标签29);
  check(sum > 0 && number_of(main, control::标签13) == sum,
        "the final score is the sum of the four summaries: " +
            utf8(caption_of(main, control::标签13)));

  PostMessageW(main, WM_CLOSE, 0, 0);
  check(WaitForSingleObject(started.hProcess, 10000) == WAIT_OBJECT_0, "closing ends the program");
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  check(code == 0, "the exit code is 0");
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  std::printf("%d passed, %d failed\n", passes, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

// The short form, for an installed program: it starts, shows its box, shows its window
// after OK, and ends with exit code 0 when the window is closed.
int shows_and_closes(const wchar_t* program) {
  PROCESS_INFORMATION started{};
  if (!start_program(program, started)) return 1;
  HWND box = wait_for_window(started.dwProcessId, L"#32770", 60);
  check(box != nullptr, "the start-up box appears");
  if (box != nullptr) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  HWND main = wait_for_window(started.dwProcessId, L"TalmericMainWindow", 10);
  for (int i = 0; i < 100 && main != nullptr && !IsWindowVisible(main); ++i) Sleep(100);
  check(main != nullptr && IsWindowVisible(main), "the main window is shown");
  check(main != nullptr && window_text(main) == wide("CPU能力测试 TALMERIC"_gbk),
        "the window's title");
  if (main != nullptr) PostMessageW(main, WM_CLOSE, 0, 0);
  check(WaitForSingleObject(started.hProcess, 10000) == WAIT_OBJECT_0, "closing ends the program");
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  check(code == 0, "the exit code is 0");
  if (code == STILL_ACTIVE) TerminateProcess(started.hProcess, 1);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  std::printf("%d passed, %d failed\n", passes, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace talmeric

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--shows") return talmeric::shows_and_closes(argv[2]);
  if (argc != 3) {
    std::printf(
        "usage: talmeric-window-probe.exe PROGRAM.exe HIT_COUNTER_HOST\n"
        "       talmeric-window-probe.exe --shows PROGRAM.exe\n");
    return 2;
  }
  return talmeric::run(argv[1], argv[2]);
}
