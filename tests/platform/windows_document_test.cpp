// The browser view's document over the real engine, offscreen.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineScript>

#include "platform/linux/windows/document_window.h"
#include "platform/linux/windows/dom_snapshot.h"
#include "platform/linux/windows/qt_window_system.h"
#include "platform/linux/windows/window_registry.h"
#include "platform/window_system.h"
#include "windows_test_browser.h"

namespace talmeric {
namespace {

dispatch_value property(const com_object& object, std::u16string_view name) {
  dispatch_value value;
  if (object.empty() || object.get()->get_property(name, value) != S_OK) return {};
  return value;
}

com_object object_property(const com_object& object, std::u16string_view name) {
  dispatch_value value = property(object, name);
  auto* held = std::get_if<std::shared_ptr<dispatch_object>>(&value);
  return held != nullptr ? com_object(*held) : com_object();
}

std::u16string text_property(const com_object& object, std::u16string_view name) {
  dispatch_value value = property(object, name);
  auto* string = std::get_if<std::u16string>(&value);
  return string != nullptr ? *string : u"<none>";
}

com_object call(const com_object& object, std::u16string_view name, dispatch_value argument) {
  dispatch_value result;
  if (object.empty() || object.get()->call_method(name, {&argument, 1}, result) != S_OK) return {};
  auto* held = std::get_if<std::shared_ptr<dispatch_object>>(&result);
  return held != nullptr ? com_object(*held) : com_object();
}

class DocumentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_qt_window_system();
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }

  HWND server() {
    return FindWindowExA(window_handle_of(browser.view.get()), 0, "Internet Explorer_Server",
                         nullptr);
  }

  // The document through the window calls, as the page helper obtains it.
  com_object fetch(UINT limit_ms = 1000, LRESULT* sent = nullptr) {
    DWORD_PTR answer = 0;
    const LRESULT answered =
        SendMessageTimeoutA(server(), RegisterWindowMessageA("WM_HTML_GETOBJECT"), 0, 0,
                            SMTO_ABORTIFHUNG, limit_ms, &answer);
    if (sent != nullptr) *sent = answered;
    com_object document;
    ObjectFromLresult(static_cast<LRESULT>(answer), IID_IHTMLDocument, 0, &document);
    return document;
  }

  testing::test_browser browser;
};

const char* const sample_page = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>t</title></head><body>
<div id="a"><label style="COLOR: yellow" id="zxrsts">37</label>人&nbsp;</div>
<div class="" title="x y" data-q='say "hi"' data-e="a=b" data-lt="a<b" data-gt="a>b" data-bt="a`b" data-sq="it's" lang=en>t &amp; &lt; &gt; <br><img src="p.png"><!-- note --><script>var s = "a<b && c";</script><span>汉字</span></div>
<p id="25">not a div</p>
</body></html>)HTML";

TEST_F(DocumentWindowTest, SnapshotAnswersTheDocumentModel) {
  ASSERT_TRUE(browser.load(QString::fromUtf8(sample_page)));
  com_object document = fetch();
  ASSERT_FALSE(document.empty());

  com_object divs = call(object_property(object_property(document, u"body"), u"all"), u"tags",
                         std::u16string(u"div"));
  EXPECT_EQ(std::get<double>(property(divs, u"length")), 2.0);
  com_object first = call(divs, u"item", 0.0);
  EXPECT_EQ(text_property(first, u"id"), u"a");
  EXPECT_EQ(text_property(first, u"className"), u"");
  EXPECT_EQ(text_property(first, u"innerHTML"),
            u"<LABEL style=\"COLOR: yellow\" id=zxrsts>37</LABEL>人&nbsp;");

  com_object second = call(divs, u"item", 1.0);
  EXPECT_EQ(text_property(second, u"title"), u"x y");
  EXPECT_EQ(text_property(second, u"innerHTML"),
            u"t &amp; &lt; &gt; <BR><IMG src=p.png><!-- note -->"
            u"<SCRIPT>var s = \"a<b && c\";</SCRIPT><SPAN>汉字</SPAN>");
  EXPECT_EQ(text_property(second, u"outerHTML").substr(0, 130),
            std::u16string(u"<DIV class=\"\" title=\"x y\" data-q=\"say &quot;hi&quot;\" "
                           u"data-e=\"a=b\" data-lt=\"a<b\" data-gt=\"a>b\" data-bt=\"a`b\" "
                           u"data-sq=\"it's\" lang=en>")
                .substr(0, 130));
  EXPECT_TRUE(call(divs, u"item", 2.0).empty());

  // An answer is exchanged for its document once only.
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(server(), RegisterWindowMessageA("WM_HTML_GETOBJECT"), 0, 0, SMTO_ABORTIFHUNG,
                      1000, &answer);
  com_object once;
  com_object twice;
  EXPECT_EQ(ObjectFromLresult(static_cast<LRESULT>(answer), IID_IHTMLDocument, 0, &once), S_OK);
  EXPECT_NE(ObjectFromLresult(static_cast<LRESULT>(answer), IID_IHTMLDocument, 0, &twice), S_OK);
  EXPECT_TRUE(twice.empty());
}

TEST_F(DocumentWindowTest, SnapshotFollowsThePageScripts) {
  ASSERT_TRUE(browser.load(
      QStringLiteral("<body><div id=n>1</div><script>setTimeout(function () {"
                     " document.getElementById('n').textContent = '2'; }, 100);</script></body>")));
  testing::test_browser::pump(400);
  com_object divs = call(object_property(object_property(fetch(), u"body"), u"all"), u"tags",
                         std::u16string(u"DIV"));
  EXPECT_EQ(text_property(call(divs, u"item", 0.0), u"innerHTML"), u"2");
}

TEST_F(DocumentWindowTest, BusyRendererGivesNoAnswerWithinTheLimitAndNoNestedWait) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div>x</div></body>")));
  // Queued in the renderer ahead of the snapshot request, so the request meets a busy
  // renderer.
  browser.view->page()->runJavaScript(
      QStringLiteral("var t = Date.now(); while (Date.now() - t < 3000) {}"));

  LRESULT nested_sent = -1;
  QElapsedTimer nested_time;
  QTimer::singleShot(50, [&] {
    nested_time.start();
    DWORD_PTR nested_answer = 0;
    nested_sent = SendMessageTimeoutA(server(), RegisterWindowMessageA("WM_HTML_GETOBJECT"), 0, 0,
                                      SMTO_ABORTIFHUNG, 1000, &nested_answer);
    nested_time.invalidate();
  });

  QElapsedTimer elapsed;
  elapsed.start();
  LRESULT sent = -1;
  DWORD_PTR answer = 12345;
  sent = SendMessageTimeoutA(server(), RegisterWindowMessageA("WM_HTML_GETOBJECT"), 0, 0,
                             SMTO_ABORTIFHUNG, 300, &answer);
  const qint64 waited = elapsed.elapsed();
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(answer, 12345u);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 2500);  // gave up at its own limit, not at the script's end
  // The request made from an event run during the wait got no answer, at once.
  EXPECT_EQ(nested_sent, 0);

  // Once the renderer is free again the document comes.
  testing::test_browser::pump(3100);
  EXPECT_FALSE(fetch(3000).empty());
}

TEST_F(DocumentWindowTest, ConversionNeedsComAndTheDocumentInterface) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div>x</div></body>")));
  DWORD_PTR answer = 0;
  ASSERT_NE(SendMessageTimeoutA(server(), RegisterWindowMessageA("WM_HTML_GETOBJECT"), 0, 0,
                                SMTO_ABORTIFHUNG, 1000, &answer),
            0);
  com_object document;
  const IID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(ObjectFromLresult(static_cast<LRESULT>(answer), other, 0, &document), E_NOINTERFACE);
  EXPECT_EQ(ObjectFromLresult(0, IID_IHTMLDocument, 0, &document), E_INVALIDARG);
  CoUninitialize();
  EXPECT_EQ(ObjectFromLresult(static_cast<LRESULT>(answer), IID_IHTMLDocument, 0, &document),
            CO_E_NOTINITIALIZED);
  CoInitialize(nullptr);
  EXPECT_EQ(ObjectFromLresult(static_cast<LRESULT>(answer), IID_IHTMLDocument, 0, &document), S_OK);
}

com_object divs_of(const com_object& document) {
  return call(object_property(object_property(document, u"body"), u"all"), u"tags",
              std::u16string(u"div"));
}

double length_of(const com_object& collection) {
  const dispatch_value value = property(collection, u"length");
  const auto* number = std::get_if<double>(&value);
  return number != nullptr ? *number : -1;
}

TEST_F(DocumentWindowTest, StyleReadsBackAsTheOriginalBrowserWroteIt) {
  ASSERT_TRUE(browser.load(QStringLiteral(
      "<body><div><label style=\"color:yellow\" id=\"zxrsts\">37</label></div></body>")));
  EXPECT_EQ(text_property(call(divs_of(fetch()), u"item", 0.0), u"innerHTML"),
            u"<LABEL style=\"COLOR: yellow\" id=zxrsts>37</LABEL>");
}

TEST_F(DocumentWindowTest, DeepNestingIsWalkedAndItsMarkupEndsAtTheDepthBound) {
  // 1000 nested DIVs in the first DIV (made by script: the parser flattens deeper
  // nesting), then a DIV named 25.
  ASSERT_TRUE(browser.load(QStringLiteral(
      "<body><div id=top></div><div id=\"25\">37</div><script>"
      "var at = document.getElementById('top');"
      "for (var k = 0; k < 1000; ++k) at = at.appendChild(document.createElement('div'));"
      "at.textContent = 'bottom';</script></body>")));
  com_object divs = divs_of(fetch(15000));
  // Every DIV, in document order, however deep.
  ASSERT_EQ(length_of(divs), 1002.0);
  com_object last = call(divs, u"item", 1001.0);
  EXPECT_EQ(text_property(last, u"id"), u"25");
  EXPECT_EQ(text_property(last, u"innerHTML"), u"37");
  // The deepest DIV's own markup is read whole; the top DIV's ends at the depth bound, as
  // if the page ended there.
  EXPECT_EQ(text_property(call(divs, u"item", 1000.0), u"innerHTML"), u"bottom");
  const std::u16string top = text_property(call(divs, u"item", 0.0), u"innerHTML");
  EXPECT_EQ(top.find(u"bottom"), std::u16string::npos);
  EXPECT_EQ(top.size(), static_cast<std::size_t>(markup_depth_limit) * 11);  // <DIV></DIV>
}

// A goal of its own for one test: the window system's, set back to none at the end.
struct scan_goal_for_test {
  explicit scan_goal_for_test(dom_scan_goal goal) { set_document_scan_goal(std::move(goal)); }
  ~scan_goal_for_test() { set_document_scan_goal({}); }
};

TEST_F(DocumentWindowTest, WalkStopsOnTheGoalAndTheRestIsCountedNotWalked) {
  // 10 DIVs, the 4th titled 25, then 5000 more DIVs between 5000 spans.
  ASSERT_TRUE(browser.load(
      QStringLiteral("<body><script>"
                     "for (var i = 1; i <= 10010; ++i) {"
                     "  var e = document.createElement(i > 10 && i % 2 ? 'span' : 'div');"
                     "  if (i === 4) e.title = '25';"
                     "  e.textContent = i; document.body.appendChild(e); }"
                     "</script></body>")));
  struct goal_case {
    dom_scan_goal goal;
    double walked;  // DIVs in the snapshot
    const char16_t* last_text;
  };
  const goal_case goals[] = {
      {{u"div", u"25", 25}, 4, u"4"},       // named before the position
      {{u"DIV", u"x", 7}, 7, u"7"},         // the position
      {{u"div", u"x", 0}, 5010, u"10010"},  // neither: to the body's end
      {{}, 5010, u"10010"},                 // no goal
  };
  for (const goal_case& c : goals) {
    scan_goal_for_test goal(c.goal);
    com_object all = object_property(object_property(fetch(15000), u"body"), u"all");
    com_object divs = call(all, u"tags", std::u16string(u"div"));
    // The lengths are the page's, past the walk too; the script element counts.
    EXPECT_EQ(length_of(all), 10011.0);
    EXPECT_EQ(length_of(divs), 5010.0);
    EXPECT_EQ(text_property(call(divs, u"item", c.walked - 1), u"innerHTML"), c.last_text);
    // Past the walk: no element; the other tags' count is not known there.
    EXPECT_TRUE(call(divs, u"item", c.walked).empty());
    EXPECT_EQ(length_of(call(all, u"tags", std::u16string(u"span"))),
              c.walked < 5010 ? -1.0 : 5000.0);
  }
}

TEST_F(DocumentWindowTest, PastTheSizeBoundThePageReadsAsIfItEndedThere) {
  // A DIV whose class alone is past the character bound ends the walk; a DIV's markup
  // past its bound ends there.
  scan_goal_for_test goal({u"div", u"25", 25});
  ASSERT_TRUE(browser.load(
      QStringLiteral("<body><div id=a>x</div><div id=b>y</div><script>"
                     "var d = document.createElement('div'); d.className = 'c'.repeat(%1);"
                     "document.body.insertBefore(d, document.getElementById('b'));"
                     "var t = document.createElement('div'); t.id = 't';"
                     "t.textContent = 'z'.repeat(%2); document.body.insertBefore(t, d);"
                     "</script></body>")
          .arg(snapshot_char_limit + 1)
          .arg(markup_char_limit + 1000)));
  com_object divs = divs_of(fetch(15000));
  ASSERT_EQ(length_of(divs), 4.0);                // a, t, the long class, b: counted by the page
  EXPECT_TRUE(call(divs, u"item", 2.0).empty());  // the walk ended before the long class
  const std::u16string long_text = text_property(call(divs, u"item", 1.0), u"innerHTML");
  EXPECT_LE(long_text.size(), static_cast<std::size_t>(markup_char_limit));
  EXPECT_GT(long_text.size(), static_cast<std::size_t>(markup_char_limit) - 16);
}

// Runs script in the page and waits for it to have run.
void run_in_page(testing::test_browser& browser, const QString& script) {
  QEventLoop loop;
  bool done = false;
  browser.view->page()->runJavaScript(script, [&](const QVariant&) {
    done = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
}

// The ids (or class names, titles and names) of the DIVs of a new snapshot.
std::u16string names_of_divs(const com_object& document) {
  com_object divs = divs_of(document);
  std::u16string names;
  for (double k = 0; k < length_of(divs); ++k) {
    com_object div = call(divs, u"item", k);
    names += text_property(div, u"id") + u"." + text_property(div, u"className") + u"." +
             text_property(div, u"title") + u" ";
  }
  return names;
}

TEST_F(DocumentWindowTest, AnswerAfterTheLimitServesTheNextRequestInPlaceOfANewOne) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=a>1</div></body>")));
  EXPECT_EQ(names_of_divs(fetch()), u"a.. ");
  const document_window* window = document_window::ensure_for(browser.view.get());
  ASSERT_NE(window, nullptr);
  browser.view->page()->runJavaScript(
      QStringLiteral("var t = Date.now(); while (Date.now() - t < 1000) {}"
                     "document.getElementById('a').id = 'late';"));
  EXPECT_TRUE(fetch(200).empty());
  const std::uint64_t sent = window->requests_sent();
  // The answer comes once the renderer is free; the next request takes it, sending none.
  testing::test_browser::pump(1200);
  EXPECT_EQ(names_of_divs(fetch()), u"late.. ");
  EXPECT_EQ(window->requests_sent(), sent);
  // The one after that asks the page again.
  EXPECT_EQ(names_of_divs(fetch()), u"late.. ");
  EXPECT_EQ(window->requests_sent(), sent + 1);

  // Too late: an answer older than about a tick is not used.
  browser.view->page()->runJavaScript(
      QStringLiteral("var t = Date.now(); while (Date.now() - t < 1000) {}"
                     "document.getElementById('late').id = 'later';"));
  EXPECT_TRUE(fetch(200).empty());
  testing::test_browser::pump(3000);
  const std::uint64_t before = window->requests_sent();
  EXPECT_EQ(names_of_divs(fetch()), u"later.. ");
  EXPECT_EQ(window->requests_sent(), before + 1);
}

TEST_F(DocumentWindowTest, ASlowRendererIsNotWaitedOnWhileARecentSnapshotStandsIn) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=a>1</div></body>")));
  const document_window* window = document_window::ensure_for(browser.view.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(names_of_divs(fetch()), u"a.. ");
  EXPECT_FALSE(window->renderer_slow());
  // The renderer's main thread busy for ms, then the DIV renamed.
  const auto busy_then_rename = [&](int ms, const char* id) {
    browser.view->page()->runJavaScript(
        QStringLiteral("var t = Date.now(); while (Date.now() - t < %1) {}"
                       "document.body.firstChild.id = '%2';")
            .arg(ms)
            .arg(QLatin1String(id)));
  };

  // A quick renderer is waited for: the answer shows the page after its script.
  busy_then_rename(400, "b");
  EXPECT_EQ(names_of_divs(fetch()), u"b.. ");
  EXPECT_TRUE(window->renderer_slow());

  // Slow now: the last snapshot stands in, well before the renderer is free.
  busy_then_rename(1500, "c");
  QElapsedTimer elapsed;
  elapsed.start();
  const std::uint64_t sent = window->requests_sent();
  EXPECT_EQ(names_of_divs(fetch()), u"b.. ");
  EXPECT_LT(elapsed.elapsed(), 1000);
  EXPECT_EQ(window->requests_sent(), sent + 1);
  // Its request unanswered, the next one sends nothing and gets the same stand-in.
  EXPECT_EQ(names_of_divs(fetch()), u"b.. ");
  EXPECT_EQ(window->requests_sent(), sent + 1);
  // The request's answer, come meanwhile, serves the one after.
  testing::test_browser::pump(1700);
  EXPECT_EQ(names_of_divs(fetch()), u"c.. ");
  EXPECT_EQ(window->requests_sent(), sent + 1);

  // Answers quick again: the renderer is waited for again.
  for (int k = 0; k < 20 && window->renderer_slow(); ++k) fetch();
  ASSERT_FALSE(window->renderer_slow());
  busy_then_rename(400, "d");
  EXPECT_EQ(names_of_divs(fetch()), u"d.. ");

  // Slow, but the last snapshot too old to stand in: the request waits its limit, and
  // gets nothing.
  ASSERT_TRUE(window->renderer_slow());
  testing::test_browser::pump(2700);
  busy_then_rename(1500, "e");
  elapsed.restart();
  EXPECT_TRUE(fetch(300).empty());
  EXPECT_GE(elapsed.elapsed(), 290);
}

TEST_F(DocumentWindowTest, EachSnapshotFollowsTheElementsAsTheyAreNow) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=a>1</div><div id=b>2</div></body>")));
  struct step {
    const char* script;
    std::u16string divs;
  };
  const step steps[] = {
      {"", u"a.. b.. "},
      {"document.getElementById('a').textContent = 'x';", u"a.. b.. "},
      {"document.body.appendChild(document.createElement('div')).id = 'c';", u"a.. b.. c.. "},
      {"document.getElementById('b').id = 'B';", u"a.. B.. c.. "},
      {"document.getElementById('c').className = 'k';", u"a.. B.. c.k. "},
      {"document.getElementById('a').title = 't';", u"a..t B.. c.k. "},
      {"document.getElementById('a').remove();", u"B.. c.k. "},
      {"document.getElementById('c').innerHTML = 'y<div id=d></div>';", u"B.. c.k. d.. "},
      {"document.getElementById('d').setAttribute('name', 'n');", u"B.. c.k. d.. "},
      {"document.body = document.createElement('body');"
       "document.body.innerHTML = '<div id=e></div>';",
       u"e.. "},
      {"document.body.firstChild.appendChild(document.createTextNode('z'));", u"e.. "},
  };
  for (const step& s : steps) {
    run_in_page(browser, QString::fromLatin1(s.script));
    com_object document = fetch();
    // Twice: the second is taken with nothing changed since the first.
    EXPECT_EQ(names_of_divs(document), s.divs) << s.script;
    EXPECT_EQ(names_of_divs(fetch()), s.divs) << s.script;
  }
  // The name attribute is looked up along with the id.
  run_in_page(browser, QStringLiteral("document.getElementById('e').setAttribute('name', 'm');"));
  EXPECT_FALSE(call(divs_of(fetch()), u"item", std::u16string(u"m")).empty());
  // The markup of an element follows its text even when its elements stay the same.
  EXPECT_EQ(text_property(call(divs_of(fetch()), u"item", 0.0), u"innerHTML"), u"z");

  // A new document with the same elements is walked anew.
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=e>w</div></body>")));
  EXPECT_EQ(text_property(call(divs_of(fetch()), u"item", 0.0), u"innerHTML"), u"w");
}

// The reload every ten seconds: a load that starts while the page answers "the same" as
// the last snapshot still gives that snapshot, and the next one walks the page anew.
TEST_F(DocumentWindowTest, LoadStartingWhileThePageAnswersKeepsTheSnapshot) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=a>1</div></body>")));
  EXPECT_EQ(names_of_divs(fetch()), u"a.. ");
  // The engine reports the start of a load while the next request waits for its answer.
  QWebEngineView* view = browser.view.get();
  QTimer::singleShot(0, view, [view] { emit view->loadStarted(); });
  EXPECT_EQ(names_of_divs(fetch()), u"a.. ");
  EXPECT_EQ(names_of_divs(fetch()), u"a.. ");
}

TEST_F(DocumentWindowTest, MarkupIsReadWhenAskedAndOnlyForTheLastSnapshot) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=n>1</div></body>")));
  com_object first = call(divs_of(fetch()), u"item", 0.0);
  // Changed after the snapshot, before the read: the read sees the page as it is.
  browser.view->page()->runJavaScript(
      QStringLiteral("document.getElementById('n').textContent = '2';"));
  testing::test_browser::pump(300);
  EXPECT_EQ(text_property(first, u"innerHTML"), u"2");
  EXPECT_EQ(text_property(first, u"outerHTML"), u"<DIV id=n>2</DIV>");
  // A later snapshot replaces it: the earlier one's markup reads fail.
  com_object second = call(divs_of(fetch()), u"item", 0.0);
  EXPECT_EQ(text_property(first, u"innerHTML"), u"<none>");
  EXPECT_EQ(text_property(second, u"innerHTML"), u"2");
  EXPECT_EQ(text_property(second, u"tagName"), u"DIV");
}

// The one-second tick reads the same element's markup after each snapshot: from the
// second tick on, that markup comes with the snapshot, as the page was when it answered,
// and the tick costs one request to the page instead of two.
TEST_F(DocumentWindowTest, TheMarkupReadLastComesWithTheNextSnapshot) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=n>1</div><div id=m>x</div></body>")));
  const auto set_text = [this](const char* script) {
    browser.view->page()->runJavaScript(QString::fromUtf8(script));
    testing::test_browser::pump(300);
  };
  EXPECT_EQ(text_property(call(divs_of(fetch()), u"item", 0.0), u"innerHTML"), u"1");
  const document_window* window = document_window::ensure_for(browser.view.get());
  ASSERT_NE(window, nullptr);

  set_text("document.getElementById('n').textContent = '2';");
  const std::uint64_t before = window->requests_sent();
  com_object first = call(divs_of(fetch()), u"item", 0.0);
  // Changed after this snapshot: its read-ahead markup is the page's as it answered.
  set_text("document.getElementById('n').textContent = '3';");
  EXPECT_EQ(text_property(first, u"innerHTML"), u"2");
  EXPECT_EQ(window->requests_sent() - before, 1u);

  // Another element is read from the page, and is the one read ahead next time.
  const std::uint64_t other = window->requests_sent();
  com_object divs = divs_of(fetch());
  EXPECT_EQ(text_property(call(divs, u"item", 0.0), u"innerHTML"), u"3");
  EXPECT_EQ(text_property(call(divs, u"item", 1.0), u"innerHTML"), u"x");
  EXPECT_EQ(window->requests_sent() - other, 2u);
  set_text("document.getElementById('m').textContent = 'y';");
  EXPECT_EQ(text_property(call(divs_of(fetch()), u"item", 1.0), u"innerHTML"), u"y");

  // A new document: what is read ahead is its element, and a later snapshot still ends
  // the earlier one's reads.
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div>a</div><div>b</div></body>")));
  com_object old_snapshot = call(divs_of(fetch()), u"item", 1.0);
  com_object latest = call(divs_of(fetch()), u"item", 1.0);
  EXPECT_EQ(text_property(old_snapshot, u"innerHTML"), u"<none>");
  EXPECT_EQ(text_property(latest, u"innerHTML"), u"b");
}

// What script answers in the page's own world or the engine's isolated one.
QString answer_in(testing::test_browser& browser, const QString& script, quint32 world) {
  QEventLoop loop;
  QString answer = QStringLiteral("<none>");
  bool done = false;
  browser.view->page()->runJavaScript(script, world, [&](const QVariant& value) {
    answer = value.toString();
    done = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
  return answer;
}

// The walker goes into each new document as it is created; the page's own scripts do not
// see it.
TEST_F(DocumentWindowTest, EachNewDocumentHasTheWalkerFromItsStart) {
  ASSERT_TRUE(browser.load(QStringLiteral("<body><div id=a>1</div></body>")));
  EXPECT_EQ(names_of_divs(fetch()), u"a.. ");
  const QString probe = QStringLiteral("typeof window.__talmericWalker");
  const struct {
    const char* page;
    std::u16string divs;
    std::u16string first_markup;
  } pages[] = {
      {"<body><div id=b>2</div></body>", u"b.. ", u"2"},
      {"<body><div id=b>3</div></body>", u"b.. ", u"3"},
      {"<body><p>no div</p></body>", u"", u"<none>"},
      {"<body><div class=c><div id=d>4</div></div></body>", u".c. d.. ", u"<DIV id=d>4</DIV>"},
  };
  for (const auto& page : pages) {
    ASSERT_TRUE(browser.load(QString::fromLatin1(page.page)));
    // Before any request: already there in the isolated world, absent from the page's.
    EXPECT_EQ(answer_in(browser, probe, QWebEngineScript::ApplicationWorld), "object");
    EXPECT_EQ(answer_in(browser, probe, QWebEngineScript::MainWorld), "undefined");
    com_object document = fetch();
    EXPECT_EQ(names_of_divs(document), page.divs) << page.page;
    EXPECT_EQ(text_property(call(divs_of(document), u"item", 0.0), u"innerHTML"), page.first_markup)
        << page.page;
    EXPECT_EQ(names_of_divs(fetch()), page.divs) << page.page;
  }
}

// A page that defines the walker's name, or replaces what the walker uses, in its own
// world changes nothing of what the snapshot or the markup says.
TEST_F(DocumentWindowTest, PageScriptsCannotReplaceOrSpoofTheWalker) {
  ASSERT_TRUE(browser.load(QStringLiteral(
      "<body><div id=a title=t>1</div><div id=b><b>2</b></div><script>"
      "var fake = "
      "'{\"b\":true,\"g\":[\"DIV\"],\"t\":[0],\"d\":[1],\"n\":[[0,\"\",\"25\",\"\",\"\"]]}';"
      "window.__talmericWalker = {snapshot: function () { return fake; },"
      "  subtree: function () { return '{\"t\":\"DIV\",\"a\":[],\"c\":[{\"x\":\"999\"}]}'; }};"
      "window.__talmericSnapshot = {serial: 1, stale: false};"
      "JSON.stringify = function () { return fake; };"
      "Element.prototype.getAttribute = function () { return '25'; };"
      "window.MutationObserver = function () { throw new Error('no'); };"
      "Object.defineProperty(Element.prototype, 'tagName', {get: function () { return 'P'; }});"
      "</script></body>")));
  // The page tries again after every load step and between requests.
  run_in_page(browser, QStringLiteral("window.__talmericWalker = null;"));
  for (int round = 0; round < 2; ++round) {
    com_object document = fetch();
    EXPECT_EQ(names_of_divs(document), u"a..t b.. ");
    EXPECT_EQ(text_property(call(divs_of(document), u"item", 1.0), u"innerHTML"), u"<B>2</B>");
    run_in_page(browser, QStringLiteral("delete window.__talmericWalker;"));
  }
}

}  // namespace
}  // namespace talmeric
