// The invisible browser's page over the real engine, offscreen: not laid out, while its
// scripts and timers run as usual.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "platform/linux/windows/unattended_page.h"
#include "windows_test_browser.h"

namespace talmeric {
namespace {

// The value of expression in the page, as text; "<none>" when no answer came.
QString evaluate(testing::test_browser& browser, const QString& expression) {
  QEventLoop loop;
  QString result = QStringLiteral("<none>");
  browser.view->page()->runJavaScript(expression, [&](const QVariant& value) {
    result = value.toString();
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  return result;
}

TEST(UnattendedPage, IsNotLaidOutWhileItsScriptsAndTimersRun) {
  testing::test_browser browser;
  browser.view->setPage(new unattended_page(browser.profile.get(), browser.view.get()));
  ASSERT_TRUE(browser.load(
      QStringLiteral("<html><head><style>div { height: 50px; }</style></head><body>"
                     "<div id=a>1</div><div>2</div><iframe srcdoc='<p>x</p>'></iframe>"
                     "<script>setTimeout(function () {"
                     "  document.getElementById('a').textContent = 'later'; }, 100);</script>"
                     "</body></html>")));
  testing::test_browser::pump(400);

  // Nothing has a box: no size, no position, no rendered text.
  EXPECT_EQ(evaluate(browser, QStringLiteral("String(document.body.offsetHeight)")),
            QStringLiteral("0"));
  EXPECT_EQ(evaluate(browser, QStringLiteral("getComputedStyle(document.documentElement).display")),
            QStringLiteral("none"));
  EXPECT_EQ(
      evaluate(browser, QStringLiteral("String(document.querySelector('iframe').contentDocument"
                                       ".body.offsetHeight)")),
      QStringLiteral("0"));
  // The document, its style sheets and its timers are as the page made them.
  EXPECT_EQ(evaluate(browser, QStringLiteral("document.getElementById('a').textContent")),
            QStringLiteral("later"));
  EXPECT_EQ(evaluate(browser, QStringLiteral("String(document.styleSheets.length)")),
            QStringLiteral("1"));
  EXPECT_EQ(evaluate(browser, QStringLiteral("document.documentElement.outerHTML.length > 0 &&"
                                             " !document.documentElement.hasAttribute('style')"
                                             " ? 'untouched' : 'changed'")),
            QStringLiteral("untouched"));
}

}  // namespace
}  // namespace talmeric
