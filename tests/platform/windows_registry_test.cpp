/*
 * Checks the two-way map between QWidget pointers and HWND values. window_handle_of issues a
 * handle on the first request and repeats it afterwards, widget_of leads back from the handle, and
 * registered_handle_of only looks up. The cases follow a handle from its issue to the death of its
 * widget, whether that is deleted directly or by its parent. They share a fixture because Qt needs
 * a QApplication before the first QWidget is built.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "platform/linux/windows/window_registry.h"
#include "windows_test_application.h"

namespace talmeric {
namespace {

class WindowRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::windows_test_application(); }
};

TEST_F(WindowRegistryTest, GivesEachWidgetOneLastingPositiveHandle) {
  QWidget a;
  QWidget b;
  const HWND ha = window_handle_of(&a);
  const HWND hb = window_handle_of(&b);
  // Read as a signed 32-bit value, a handle with bit 31 set would be negative, so this rules out
  // the upper half of the range as well as zero.
  EXPECT_GT(static_cast<std::int32_t>(ha), 0);
  EXPECT_GT(static_cast<std::int32_t>(hb), 0);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(window_handle_of(&a), ha);
  EXPECT_EQ(widget_of(ha), &a);
  EXPECT_EQ(widget_of(hb), &b);
  EXPECT_EQ(registered_handle_of(&a), ha);
}

TEST_F(WindowRegistryTest, NullAndUnknownHandlesNameNothing) {
  EXPECT_EQ(window_handle_of(nullptr), 0u);
  EXPECT_EQ(widget_of(0), nullptr);
  EXPECT_EQ(widget_of(0x7FFFFFF0), nullptr);
  // Looking up must not register: a widget whose handle was not requested before reports 0 here.
  QWidget never_asked;
  EXPECT_EQ(registered_handle_of(&never_asked), 0u);
}

TEST_F(WindowRegistryTest, HandleStaysInvalidOnceItsWidgetIsGoneAndIsNeverReused) {
  auto first = std::make_unique<QWidget>();
  const HWND old_handle = window_handle_of(first.get());
  first.reset();
  EXPECT_EQ(widget_of(old_handle), nullptr);

  // A new widget, possibly at the same address, gets a new handle; the old one stays dead.
  auto second = std::make_unique<QWidget>();
  const HWND new_handle = window_handle_of(second.get());
  EXPECT_NE(new_handle, old_handle);
  EXPECT_EQ(widget_of(old_handle), nullptr);
  EXPECT_EQ(widget_of(new_handle), second.get());
}

TEST_F(WindowRegistryTest, ChildDestroyedWithItsParentIsForgotten) {
  auto parent = std::make_unique<QWidget>();
  auto* child = new QWidget(parent.get());
  const HWND child_handle = window_handle_of(child);
  // Qt deletes the child along with its parent and nothing here tells the registry, so the
  // registry has to learn of the destruction by itself.
  parent.reset();
  EXPECT_EQ(widget_of(child_handle), nullptr);
}

}  // namespace
}  // namespace talmeric
