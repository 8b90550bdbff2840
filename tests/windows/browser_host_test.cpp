// The invisible browser as the window hosts it: the system's WebBrowser control inside a
// container window of ours, loading the presence page on every navigate, with no dialog
// of a page ever shown and the keyboard focus left where it was.
//
// Under Wine here the control is created and answers Navigate, but Wine has no HTML
// engine: no request is made and no page runs. The checks that need a loaded page are
// skipped there, with that reason, and run on Windows.
#include <gtest/gtest.h>

#include "platform/win32/system_headers.h"
// system_headers.h first: ole2.h needs its types.
#include <ole2.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/support/wine.h"
#include "win32/browser_host.h"

namespace {

// Runs the thread's messages (the control's work) for a while.
void pump_messages(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Visible top-level windows of this process other than `own`: a page's dialog would be one.
int other_visible_windows(::HWND own) {
  struct search {
    ::HWND own;
    int found;
  } state{own, 0};
  EnumWindows(
      [](::HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && window != s->own && IsWindowVisible(window)) {
          ++s->found;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&state));
  return state.found;
}

std::wstring wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

class BrowserHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // A shown window with a focused edit box, and the browser's container outside its
    // visible part, as the main window has them.
    window_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, window_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    container_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 500, 0, 300, 200,
                                 window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(container_, nullptr);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(edit_);
    pump_messages(std::chrono::milliseconds(100));
  }

  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    OleUninitialize();
  }

  bool focus_inside_container() const {
    const ::HWND focus = GetFocus();
    return focus != nullptr && (focus == container_ || IsChild(container_, focus));
  }

  ::HWND window_ = nullptr;
  ::HWND edit_ = nullptr;
  ::HWND container_ = nullptr;
};

TEST_F(BrowserHost, ControlLivesInItsContainerAndTakesEveryNavigate) {
  talmeric::win32::browser_host host(container_);
  ASSERT_TRUE(host.created());
  // The control's own windows are inside the container, where the page helper looks.
  EXPECT_NE(FindWindowExW(container_, nullptr, nullptr, nullptr), nullptr);

  talmeric::testing::loopback_server presence(talmeric::testing::http_response(
      "<html><body><div id=25>online</div></body></html>", "Content-Type: text/html\r\n"));
  const std::wstring address = wide(presence.url("/online.htm"));
  // The same address again is a new load, as every ten seconds in the window.
  EXPECT_EQ(host.navigate(address), S_OK);
  pump_messages(std::chrono::milliseconds(500));
  EXPECT_EQ(host.navigate(address), S_OK);
  pump_messages(std::chrono::milliseconds(500));
  EXPECT_FALSE(focus_inside_container());
  EXPECT_EQ(other_visible_windows(window_), 0);

  SKIP_WHERE_WINE_DIFFERS("no HTML engine: the control makes no request");
  EXPECT_TRUE(presence.wait_for_requests(2));
  EXPECT_EQ(presence.requests().front().rfind("GET /online.htm ", 0), 0u);
}

TEST_F(BrowserHost, PageDialogsScriptErrorsAndLeavePromptsNeverAppear) {
  talmeric::win32::browser_host host(container_);
  ASSERT_TRUE(host.created());
  // A page that asks everything of its user, and fails a script, and focuses itself.
  talmeric::testing::loopback_server page(talmeric::testing::http_response(
      "<html><body onload=\"document.getElementById('f').focus()\">"
      "<input id=f><script>alert('a');confirm('c');prompt('p');no_such_function();"
      "window.onbeforeunload=function(){return 'stay?';};</script></body></html>",
      "Content-Type: text/html\r\n"));
  const std::wstring address = wide(page.url("/"));
  EXPECT_EQ(host.navigate(address), S_OK);
  pump_messages(std::chrono::milliseconds(1500));
  EXPECT_EQ(host.navigate(address), S_OK);
  pump_messages(std::chrono::milliseconds(1500));
  EXPECT_EQ(other_visible_windows(window_), 0);
  EXPECT_FALSE(focus_inside_container());

  SKIP_WHERE_WINE_DIFFERS("no HTML engine: no page loads, so no page can ask");
  // The leave-page prompt did not hold the second load back.
  EXPECT_TRUE(page.wait_for_requests(2));
}

}  // namespace
