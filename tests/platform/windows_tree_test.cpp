/*
 * Checks the Win32-style window calls when they are answered from a tree of Qt widgets. Handles
 * come from window_handle_of, and FindWindowExA, IsWindow, GetClassNameA and the message calls are
 * then compared with the state of the widgets behind them. The fixture creates the application and
 * installs the Qt window system first, because the calls under test depend on both. The last case
 * uses a real browser view, which must show a document window among its children.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <cstring>
#include <memory>

#include "platform/linux/windows/qt_window_system.h"
#include "platform/linux/windows/window_registry.h"
#include "platform/window_system.h"
#include "windows_test_application.h"
#include "windows_test_browser.h"

namespace talmeric {
namespace {

class WindowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::windows_test_application();
    install_qt_window_system();
  }
};

TEST_F(WindowTreeTest, ChildrenComeTopmostFirst) {
  QWidget parent;
  auto* first = new QWidget(&parent);
  auto* second = new QLabel(&parent);
  auto* third = new QWidget(&parent);
  auto* own_window = new QWidget(&parent, Qt::Window);  // a window of its own, not a child
  const HWND p = window_handle_of(&parent);

  // Passing the previous result as the second argument continues the walk below that window. Qt
  // stacks later siblings higher, so the order is third, second, first, and then 0 at the end.
  EXPECT_EQ(FindWindowExA(p, 0, nullptr, nullptr), window_handle_of(third));
  EXPECT_EQ(FindWindowExA(p, window_handle_of(third), nullptr, nullptr), window_handle_of(second));
  EXPECT_EQ(FindWindowExA(p, window_handle_of(second), nullptr, nullptr), window_handle_of(first));
  EXPECT_EQ(FindWindowExA(p, window_handle_of(first), nullptr, nullptr), 0u);

  // Raising a child puts it on top.
  first->raise();
  EXPECT_EQ(FindWindowExA(p, 0, nullptr, nullptr), window_handle_of(first));
  // A class filter, and a window that is not a child of parent.
  EXPECT_EQ(FindWindowExA(p, 0, "QLabel", nullptr), window_handle_of(second));
  // A start window that is not a child of the parent ends the search with 0; it does not restart
  // from the top.
  EXPECT_EQ(FindWindowExA(p, window_handle_of(own_window), nullptr, nullptr), 0u);
  EXPECT_EQ(FindWindowExA(window_handle_of(first), 0, nullptr, nullptr), 0u);
}

TEST_F(WindowTreeTest, GoneWindowsAreNoWindows) {
  auto parent = std::make_unique<QWidget>();
  auto* child = new QWidget(parent.get());
  const HWND p = window_handle_of(parent.get());
  const HWND c = window_handle_of(child);
  EXPECT_TRUE(IsWindow(p));
  EXPECT_TRUE(IsWindow(c));
  delete child;
  EXPECT_FALSE(IsWindow(c));
  EXPECT_EQ(FindWindowExA(p, 0, nullptr, nullptr), 0u);
  // The handle of a deleted child is refused as a starting point in the same way.
  EXPECT_EQ(FindWindowExA(p, c, nullptr, nullptr), 0u);
  parent.reset();
  EXPECT_FALSE(IsWindow(p));
  EXPECT_FALSE(IsWindow(0));
}

TEST_F(WindowTreeTest, ClassNameIsCutToTheBufferAndNulTerminated) {
  QLabel label;
  const HWND window = window_handle_of(&label);
  char buffer[51];
  std::memset(buffer, ' ', 50);
  buffer[50] = '\0';
  // The count leaves out the terminating zero: 6 for "QLabel". The spaces put in beforehand make a
  // missing terminator show up in the string comparison.
  EXPECT_EQ(GetClassNameA(window, buffer, 50), 6);
  EXPECT_STREQ(buffer, "QLabel");

  char small[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold three characters and the zero, so "QLabel" becomes "QLa" and the count is 3,
  // the number actually copied.
  EXPECT_EQ(GetClassNameA(window, small, 4), 3);
  EXPECT_STREQ(small, "QLa");

  // A failed read leaves the buffer as it was.
  std::memset(buffer, ' ', 50);
  EXPECT_EQ(GetClassNameA(0x7FFFFF00, buffer, 50), 0);
  // buffer[50] still holds its zero from the start of the test, so the string ends after exactly
  // 50 spaces.
  EXPECT_EQ(std::string(buffer), std::string(50, ' '));
}

TEST_F(WindowTreeTest, RegisteredMessagesAreStable) {
  const UINT message = RegisterWindowMessageA("WM_HTML_GETOBJECT");
  // Win32 hands out registered message numbers from 0xC000 upwards, apart from the ranges for
  // system and private messages.
  EXPECT_GE(message, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("WM_HTML_GETOBJECT"), message);
  // Names are compared without regard to case, so this spelling must give the same number.
  EXPECT_EQ(RegisterWindowMessageA("wm_html_getobject"), message);
  EXPECT_NE(RegisterWindowMessageA("another message"), message);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(WindowTreeTest, BrowserViewHasADocumentWindowBelowIt) {
  testing::test_browser browser;
  const HWND view = window_handle_of(browser.view.get());
  const HWND server = FindWindowExA(view, 0, "Internet Explorer_Server", nullptr);
  ASSERT_NE(server, 0u);
  char name[50];
  GetClassNameA(server, name, sizeof name);
  EXPECT_STREQ(name, "Internet Explorer_Server");
  // Listing again finds the same window.
  EXPECT_EQ(FindWindowExA(view, 0, "Internet Explorer_Server", nullptr), server);
  // Other windows do not answer the document request.
  DWORD_PTR answer = 7;
  // The view itself is not the document window. The call returns 0 and the 7 stored beforehand
  // must survive, so a caller cannot take an unanswered request for a result.
  EXPECT_EQ(SendMessageTimeoutA(view, RegisterWindowMessageA("WM_HTML_GETOBJECT"), 0, 0,
                                SMTO_ABORTIFHUNG, 1000, &answer),
            0);
  EXPECT_EQ(answer, 7u);
}

}  // namespace
}  // namespace talmeric
