// The DIV rule over the real engine, with pages a presence site might serve: page scripts
// that read the layout, style sheets of the page's own, nesting, element counts and DIV
// sizes far past any real presence page, and a page that runs its renderer out of memory.
// Each page gives the count the rule gives: the first DIV named "25", or else the 25th.
#include <signal.h>

#include "online_count_fixture.h"

namespace talmeric::testing {
namespace {

const std::string start_marker = "在线:<label style=\"COLOR: yellow\" id=\"zxrsts\">";
const std::string end_marker = "</label>人&nbsp;";

std::string repeated(const std::string& part, int times) {
  std::string out;
  out.reserve(part.size() * static_cast<std::size_t>(times));
  for (int k = 0; k < times; ++k) out += part;
  return out;
}

std::string numbered_divs(int from, int to) {
  std::string out;
  for (int k = from; k <= to; ++k) out += "<div>" + std::to_string(k) + "</div>";
  return out;
}

std::string counted_div(const std::string& count, const std::string& attributes = "",
                        const std::string& before = "") {
  return "<div" + attributes + ">" + before + start_marker + count + end_marker + "</div>";
}

std::string page_of(const std::string& body, const std::string& script = "") {
  return gbk(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
      "<style>label { padding: 2px; }</style></head><body>" +
      body + "<script>" + script + "</script></body></html>");
}

// A page script setting the count label to the value of expression.
std::string set_count(const std::string& expression) {
  return "document.getElementById('zxrsts').textContent = " + expression + ";";
}

struct rule_case {
  const char* name;
  std::string page;
  std::string count;  // UTF-8; empty where the rule finds no count
};

const std::vector<rule_case>& cases() {
  static const std::vector<rule_case> table = {
      // Scripts that read the layout see the page laid out at the control's size.
      {"LabelLaidOutBeforeTheCountIsWritten",
       page_of(numbered_divs(1, 24) + counted_div("w0"),
               set_count("(function (l) { return l.offsetParent && l.offsetWidth > 0 ?"
                         " '37' : 'w0'; })(document.getElementById('zxrsts'))")),
       "37"},
      {"ViewportIsTheControlsSize",
       page_of(numbered_divs(1, 24) + counted_div(""),
               set_count("window.innerWidth + 'x' + window.innerHeight")),
       "240x208"},
      {"InnerTextHasTheLayoutsLineBreaks",
       page_of("<div id=p><p>a</p><p>b</p></div>" + numbered_divs(2, 24) + counted_div(""),
               set_count("document.getElementById('p').innerText.replace(/\\n/g, '|')")),
       "a||b"},
      // Style sheets: the page sees only those it made.
      {"NoStyleSheetThePageDidNotAdopt",
       page_of(numbered_divs(1, 24) + counted_div(""),
               set_count("document.adoptedStyleSheets.length + ':' + document.styleSheets.length")),
       "0:1"},
      {"PageAdoptsItsOwnStyleSheet",
       page_of(numbered_divs(1, 24) + counted_div(""),
               "var s = new CSSStyleSheet(); s.replaceSync('label { display: block; }');"
               "document.adoptedStyleSheets = [s];" +
                   set_count("document.adoptedStyleSheets.length + ':' +"
                             " getComputedStyle(document.getElementById('zxrsts')).display")),
       "1:block"},
      // Nesting: a deep DIV keeps its place in document order.
      {"DivInside301NestedSpansIsThe25th",
       page_of(numbered_divs(1, 24) + repeated("<span>", 301) + counted_div("11") +
               repeated("</span>", 301) + counted_div("22")),
       "11"},
      {"DivInside5000NestedElementsIsThe25th",
       page_of(numbered_divs(1, 24) + "<span id=deep></span>" + counted_div("22"),
               "var at = document.getElementById('deep');"
               "for (var k = 0; k < 5000; ++k) at = at.appendChild(document.createElement('b'));"
               "var d = document.createElement('div');"
               "d.innerHTML = '" +
                   start_marker + "11" + end_marker +
                   "';"
                   "at.appendChild(d);"),
       "11"},
      {"NamedDivAfter5000NestedSpans",
       page_of(
           "<div id=deep></div>" + counted_div("9", " id=\"25\"") + numbered_divs(1, 30),
           "var at = document.getElementById('deep');"
           "for (var k = 0; k < 5000; ++k) at = at.appendChild(document.createElement('span'));"),
       "9"},
      // Many elements before the DIV.
      {"NamedDivAfter20001Elements",
       page_of(repeated("<i></i>", 20001) + counted_div("5", " class=\"25\"")), "5"},
      {"The25thDivAmong300000ElementsHasNoMarkers",
       page_of("<p id=many></p>" + counted_div("6", " title=\"25\""),
               "var m = document.getElementById('many'), f = document.createDocumentFragment();"
               "for (var k = 0; k < 300000; ++k)"
               "  f.appendChild(document.createElement(k % 3 ? 'i' : 'div'));"
               "m.appendChild(f);"),
       ""},  // the 25th DIV comes first among them, with no markers
      {"The25thDivAfter300000OtherElements",
       page_of("<p id=many></p>" + numbered_divs(1, 24) + counted_div("7"),
               "var m = document.getElementById('many'), f = document.createDocumentFragment();"
               "for (var k = 0; k < 300000; ++k) f.appendChild(document.createElement('i'));"
               "m.appendChild(f);"),
       "7"},
      // A very long DIV.
      {"The25thDivHolds300000CharactersBeforeItsMarkers",
       page_of(numbered_divs(1, 24) + counted_div("8", "", std::string(300000, 'x'))), "8"},
      {"The25thDivHolds3000000CharactersBeforeItsMarkers",
       page_of(numbered_divs(1, 24) + counted_div("12", "", std::string(3000000, 'y'))), "12"},
      {"The25thDivHolds100000ElementsBeforeItsMarkers",
       page_of(numbered_divs(1, 24) + counted_div("13", "", repeated("<b>yy</b>zz", 100000))),
       "13"},
      // Where the rule finds nothing.
      {"The25thDivInsideAParagraph",
       page_of(numbered_divs(1, 24) + "<p><span>" + counted_div("3") + "</span></p>"), "3"},
      {"MarkersOnlyAfterThe25th", page_of(numbered_divs(1, 25) + counted_div("4")), ""},
  };
  return table;
}

class DivRuleTest : public OnlineCountEndToEnd, public ::testing::WithParamInterface<rule_case> {};

TEST_P(DivRuleTest, CountIsTheOneTheRuleGives) {
  const rule_case& page = GetParam();
  presence_server server(page.page);
  load(server.address());
  if (page.count.empty()) {
    for (int i = 0; i < 6; ++i) {
      pump(250);
      update_online_count();
      EXPECT_EQ(get_caption(control::标签34), text());
    }
  } else {
    // Generous for the largest pages on a loaded machine: the markup of 100,000 elements
    // travels in one answer.
    EXPECT_TRUE(tick_until_shown(text(gbk(page.count)), 160))
        << "shows \"" << get_caption(control::标签34).c_str() << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, DivRuleTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct renderer_end_case {
  const char* name;
  std::string page;  // served first; what it does ends the renderer
  bool kill_renderer;
};

class RendererEndTest : public OnlineCountEndToEnd,
                        public ::testing::WithParamInterface<renderer_end_case> {};

TEST_P(RendererEndTest, WindowGoesOnAndTheNextLoadCounts) {
  presence_server server(page_of(numbered_divs(1, 24) + counted_div("1")));
  load(server.address());
  ASSERT_TRUE(tick_until_shown(text("1")));
  // Ticks the count every 250 ms for ms.
  const auto tick_for = [](int ms) {
    for (int waited = 0; waited < ms; waited += 250) {
      pump(250);
      update_online_count();
    }
  };

  bool ended = false;
  QObject::connect(window->view(), &QWebEngineView::renderProcessTerminated,
                   [&ended] { ended = true; });
  server.set_page(GetParam().page);
  refresh_presence_page();
  if (GetParam().kill_renderer) {
    pump(500);
    const qint64 pid = window->view()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  for (int i = 0; i < 240 && !ended; ++i) tick_for(250);
  ASSERT_TRUE(ended) << "the renderer did not end";
  tick_for(1000);
  EXPECT_EQ(get_caption(control::标签34), text());

  server.set_page(page_of(numbered_divs(1, 24) + counted_div("2")));
  refresh_presence_page();
  EXPECT_TRUE(tick_until_shown(text("2")));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RendererEndTest,
    ::testing::Values(
        renderer_end_case{
            "ScriptTakesMemoryUntilTheEngineGivesUp",
            page_of(numbered_divs(1, 24) + counted_div("3"),
                    "var kept = [];"
                    "for (;;) kept.push(new Array(1 << 20).fill(kept.length + 0.5));"),
            false},
        renderer_end_case{
            "RendererKilled",
            page_of(numbered_divs(1, 24) + counted_div("3"), "setTimeout(function () {}, 100000);"),
            true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talmeric::testing
