// The invisible browser's page over the real engine, offscreen: laid out like any page,
// with nothing added that its scripts could see.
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

TEST(UnattendedPage, IsLaidOutAtTheViewsSizeAndLeftAsThePageMadeIt) {
  testing::test_browser browser;
  browser.view->setPage(new unattended_page(browser.profile.get(), browser.view.get()));
  ASSERT_TRUE(browser.load(
      QStringLiteral("<html><head><style>div { height: 50px; }</style></head><body>"
                     "<div id=a>1</div><div>2</div><iframe srcdoc='<p>x</p>'></iframe>"
                     "<script>setTimeout(function () {"
                     "  document.getElementById('a').textContent = 'later'; }, 100);</script>"
                     "</body></html>")));
  testing::test_browser::pump(400);

  struct read_case {
    const char* expression;
    const char* value;
  };
  const read_case reads[] = {
      // Laid out at the view's size (test_browser: 240 x 208).
      {"window.innerWidth + 'x' + window.innerHeight", "240x208"},
      {"String(document.getElementById('a').offsetHeight)", "50"},
      {"document.getElementById('a').offsetParent === document.body ? 'body' : 'other'", "body"},
      {"getComputedStyle(document.documentElement).display", "block"},
      {"document.body.innerText.split('\\n').length > 1 ? 'lines' : 'flat'", "lines"},
      {"String(document.querySelector('iframe').contentDocument.body.offsetHeight > 0)", "true"},
      // The document, its style sheets and its timers are as the page made them.
      {"document.getElementById('a').textContent", "later"},
      {"String(document.styleSheets.length)", "1"},
      {"String(document.adoptedStyleSheets.length)", "0"},
      {"String(document.querySelector('iframe').contentDocument.adoptedStyleSheets.length)", "0"},
      {"document.documentElement.hasAttribute('style') ? 'changed' : 'untouched'", "untouched"},
  };
  for (const read_case& read : reads) {
    EXPECT_EQ(evaluate(browser, QString::fromUtf8(read.expression)), QString::fromUtf8(read.value))
        << read.expression;
  }
}

}  // namespace
}  // namespace talmeric
