// The program takes no command line: the application object is made from argv with Qt
// options after the name (app_test_application.cpp), and none of them has any effect.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QStringList>

#include "app/main_window.h"
#include "app_test_application.h"
#include "form/control_model.h"
#include "form/process_state.h"

namespace talmeric {
namespace {

TEST(CommandLine, QtOptionsAfterTheNameHaveNoEffect) {
  testing::app_test_application(true);
  EXPECT_EQ(QCoreApplication::arguments(),
            QStringList{QString::fromLatin1(testing::test_program_name)});
  // -platform minimal is ignored; QT_QPA_PLATFORM still counts.
  EXPECT_EQ(QGuiApplication::platformName(), qEnvironmentVariable("QT_QPA_PLATFORM", "xcb"));
  // -reverse is ignored: labels keep their alignment.
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

  init_globals();
  {
    main_window window;
    // -qwindowtitle is ignored.
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("CPU能力测试 TALMERIC"));
    auto* label = qobject_cast<QLabel*>(window.widget_of(control::标签32));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
  }
  release_globals();
}

}  // namespace
}  // namespace talmeric
