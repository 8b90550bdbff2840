// The invisible browser under hostile presence pages: the window program (talmeric-probe,
// the program's own code with its controls printed as lines) shown offscreen against a
// loopback server. For every page: the count shows where the page has one, no window
// but the main window (and the start-up box, when it is kept open) is ever shown, the
// window answers within a tick, and closing it ends the program at once with exit code 0.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/online_count_fixture.h"
#include "tests/e2e/probe_process.h"
#include "tests/support/loopback_server.h"

namespace talmeric::testing {
namespace {

// Start-up with the web engine up to the first count, and a reload (时钟2, 10 s) with
// its count, on a loaded two-core machine.
constexpr int FIRST_COUNT_BOUND_MS = 90000;
constexpr int RELOAD_BOUND_MS = 30000;
// A page whose count is not waited for is given this long to load and tick.
constexpr int LOADING_MS = 15000;
// A tick is 1000 ms; the median of a few pings must come within one.
constexpr qint64 TICK_MS = 1000;
constexpr int EXIT_BOUND_MS = 5000;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "talmeric_e2e_hostile_pages";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Sets the count label's text from a page script.
std::string set_count(const std::string& expression) {
  return "document.getElementById('zxrsts').textContent = " + expression + ";";
}

std::string digits(std::size_t count) {
  std::string out;
  for (std::size_t k = 0; k < count; ++k) out += static_cast<char>('0' + (k + 1) % 10);
  return out;
}

struct hostile_case {
  const char* name;
  // The presence page of the n-th request (1-based).
  std::function<std::string(int n)> page;
  // The count the first load shows ("" when it is not waited for), and the one after
  // the first reload ("" when the reload is not waited for).
  std::string first_count;
  std::string reloaded_count;
  // Keep the start-up box open this long (ms), or not at all.
  int box_ms = -1;
  // The counts may be those of later loads (a count is its load's number, from 1): a
  // large page laid out on a loaded machine can take longer than a reload period before
  // its count shows, and the next reload then replaces it. The reload's count must then
  // be that of a load after the one shown first.
  bool later_load_counts = false;
};

// divs DIVs holding their numbers, the 25th the count, then blocks DIVs of block_size
// letters each (as perf/hostile_pages serves).
std::string numbered_divs(int divs, const std::string& count, int blocks = 0,
                          std::size_t block_size = 0) {
  std::string body;
  for (int k = 1; k <= divs; ++k) {
    body += k == 25 ? "<div>" + gbk("在线:<label style=\"COLOR: yellow\" id=\"zxrsts\">") + count +
                          gbk("</label>人&nbsp;") + "</div>\n"
                    : "<div>" + std::to_string(k) + "</div>\n";
  }
  const std::string block(block_size, 'x');
  for (int k = 0; k < blocks; ++k) body += "<div>" + block + "</div>\n";
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
         "</head><body>" +
         body + "</body></html>";
}

std::string deep_spans(int depth) {
  std::string open;
  std::string close;
  for (int k = 0; k < depth; ++k) {
    open += "<span>";
    close += "</span>";
  }
  return open + "deep" + close;
}

const std::vector<hostile_case>& cases() {
  static const std::vector<hostile_case> table = {
      {"AlertOnEveryLoad",
       [](int n) { return presence_page(30, 25, std::to_string(n), "alert('hello');"); }, "1", "2"},
      {"AlertWhileTheStartUpBoxIsOpen",
       [](int n) { return presence_page(30, 25, std::to_string(n), "alert('hello');"); }, "1", "",
       3000},
      {"ConfirmAnsweredCancel",
       [](int n) {
         return presence_page(
             30, 25, "", set_count("(confirm('sure?') ? 'yes' : 'no') + " + std::to_string(n)));
       },
       "no1", "no2"},
      {"PromptCancelled",
       [](int n) {
         return presence_page(30, 25, "",
                              set_count("(prompt('name?', 'x') === null ? 'cancelled' : 'given')"
                                        " + " +
                                        std::to_string(n)));
       },
       "cancelled1", "cancelled2"},
      {"BeforeUnloadAllowsTheReload",
       [](int n) {
         return presence_page(30, 25, std::to_string(n),
                              "window.addEventListener('beforeunload', function (e) {"
                              "  e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });");
       },
       "1", "2"},
      {"NewWindowRefused",
       [](int) {
         return presence_page(
             30, 25, "",
             "var w = window.open('/popup', '_blank', 'width=300');" + set_count("'37'"));
       },
       "37", ""},
      {"AuthenticationCancelled",
       [](int) { return presence_page(30, 25, "37") + "<iframe src=\"/auth\"></iframe>"; }, "37",
       ""},
      {"PermissionsDenied",
       [](int) {
         return presence_page(
             30, 25, "37",
             "navigator.geolocation.getCurrentPosition(function () {}, function () {});"
             "Notification.requestPermission().then(function (p) {"
             "  new Image().src = '/permission?' + p; });"
             "if (navigator.mediaDevices) navigator.mediaDevices.getUserMedia("
             "  {audio: true, video: true}).catch(function () {});");
       },
       "37", ""},
      {"PrintAndFileChooserIgnored",
       [](int) {
         return presence_page(30, 25, "37",
                              "window.print();"
                              "var f = document.createElement('input'); f.type = 'file';"
                              "document.body.appendChild(f); f.click();");
       },
       "37", ""},
      // The walk stops at the 25th DIV, so the count shows while the rest of the page
      // loads, and again after each reload.
      {"HundredThousandDivs", [](int n) { return numbered_divs(100000, std::to_string(n)); }, "1",
       "2", -1, true},
      {"FiftyMegabytesOfText",
       [](int n) { return numbered_divs(30, std::to_string(n), 50, 1 << 20); }, "1", "2", -1, true},
      // The first load's script takes memory until the engine ends its renderer; the
      // window goes on and the next load's count shows.
      {"ScriptRunsTheRendererOutOfMemory",
       [](int n) {
         return presence_page(
             30, 25, std::to_string(n),
             n == 1
                 ? "var kept = []; for (;;) kept.push(new Array(1 << 20).fill(kept.length + 0.5));"
                 : "");
       },
       "", "2"},
      {"DeepNestingBeforeTheCount",
       [](int) {
         return presence_page(
             30, 25, "37",
             "document.body.firstElementChild.innerHTML = '" + deep_spans(400) + "';");
       },
       "37", ""},
  };
  return table;
}

class HostilePage : public ::testing::TestWithParam<hostile_case> {
 protected:
  void SetUp() override { application(); }

  std::string respond(const std::string& request) {
    const hostile_case& page = GetParam();
    if (request.rfind("GET /online.htm ", 0) == 0) {
      return http_response(page.page(++loads_), "Content-Type: text/html; charset=gbk\r\n");
    }
    if (request.rfind("GET /auth ", 0) == 0) {
      return http_response("no", "WWW-Authenticate: Basic realm=\"talmeric\"\r\n",
                           "401 Unauthorized");
    }
    return http_response("", "", "404 Not Found");
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TALMERIC_HIT_COUNTER_HOST", QString::fromStdString(server_.host()));
    environment.insert("TALMERIC_PRESENCE_PAGE_ADDRESS",
                       QString::fromStdString(server_.url("/online.htm")));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return environment;
  }

  bool asked_for(const std::string& prefix) const {
    const std::vector<std::string> requests = server_.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const std::string& request) { return request.rfind(prefix, 0) == 0; });
  }

  std::atomic<int> loads_{0};
  loopback_server server_{[this](const std::string& request) { return respond(request); }};
};

TEST_P(HostilePage, CountShowsNothingElseShowsAndCloseExitsAtOnce) {
  const hostile_case& page = GetParam();
  probe_process program;
  QStringList arguments{"watch"};
  if (page.box_ms >= 0) arguments << QString("--box-ms=%1").arg(page.box_ms);
  arguments << "标签34";
  ASSERT_TRUE(program.start(QString::fromUtf8(TALMERIC_PROBE_PATH), arguments, environment()));

  // The load whose count 标签34 shows (counting loads from 1); 0 when it shows none.
  const auto load_shown = [&]() -> int {
    const std::optional<std::string> shown = program.shown_text("标签34");
    if (!shown.has_value() || shown->empty() || shown->size() > 5 ||
        !std::all_of(shown->begin(), shown->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return 0;
    }
    return std::stoi(*shown);
  };
  // The count expected, or with later_load_counts that of the same load or a later one.
  const auto shows = [&](const std::string& count, int at_least_load) {
    if (page.later_load_counts) return load_shown() >= at_least_load;
    return program.shown_text("标签34") == count;
  };
  int first_load = 0;
  if (page.first_count.empty()) {
    // The window is up; the page loads and the count ticks meanwhile.
    EXPECT_TRUE(
        wait_until([&] { return program.shown_text("标签34").has_value() || !program.running(); },
                   FIRST_COUNT_BOUND_MS));
    wait_until([] { return false; }, LOADING_MS);
  } else {
    EXPECT_TRUE(wait_until([&] { return shows(page.first_count, 1) || !program.running(); },
                           FIRST_COUNT_BOUND_MS))
        << program.last_lines() << program.errors();
    first_load = load_shown();
  }
  if (!page.reloaded_count.empty()) {
    // A reload's count: with later_load_counts, that of a load after the one shown first.
    EXPECT_TRUE(
        wait_until([&] { return shows(page.reloaded_count, first_load + 1) || !program.running(); },
                   RELOAD_BOUND_MS))
        << program.last_lines();
  }

  std::vector<qint64> pings;
  for (int k = 0; k < 5; ++k) {
    const std::optional<qint64> took = program.ping(10000);
    ASSERT_TRUE(took.has_value()) << "no answer to a ping";
    pings.push_back(*took);
    wait_until([] { return false; }, 300);
  }
  std::sort(pings.begin(), pings.end());
  EXPECT_LT(pings[pings.size() / 2], TICK_MS);

  std::vector<std::string> expected_windows{"talmeric::main_window"};
  if (page.box_ms >= 0) expected_windows.insert(expected_windows.begin(), "QMessageBox");
  EXPECT_EQ(program.shown_windows(), expected_windows);

  const std::optional<qint64> exit_ms = program.close(EXIT_BOUND_MS);
  EXPECT_TRUE(exit_ms.has_value()) << "no clean exit within the bound";
  EXPECT_EQ(program.errors().find("Sanitizer"), std::string::npos) << program.errors();

  // What the page asked for and was refused never reached the server.
  EXPECT_FALSE(asked_for("GET /popup"));
  for (const std::string& request : server_.requests()) {
    EXPECT_EQ(request.find("Authorization:"), std::string::npos);
    EXPECT_EQ(request.find("/permission?granted"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePage, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A count of 100,000 digits: the label shows its start, and the window stays quick.
TEST(HostileCount, HundredThousandDigitsShowTheirStart) {
  application();
  const std::string count = digits(100000);
  loopback_server server([&](const std::string& request) {
    if (request.rfind("GET /online.htm ", 0) != 0) return http_response("", "", "404 Not Found");
    return http_response(presence_page(30, 25, count), "Content-Type: text/html; charset=gbk\r\n");
  });
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TALMERIC_HIT_COUNTER_HOST", QString::fromStdString(server.host()));
  environment.insert("TALMERIC_PRESENCE_PAGE_ADDRESS",
                     QString::fromStdString(server.url("/online.htm")));
  probe_process program;
  ASSERT_TRUE(
      program.start(QString::fromUtf8(TALMERIC_PROBE_PATH), {"watch", "标签34"}, environment));
  const auto shown_start = [&] {
    const std::optional<std::string> shown = program.shown_text("标签34");
    return shown.has_value() && shown->size() >= 20 && count.rfind(*shown, 0) == 0;
  };
  ASSERT_TRUE(wait_until([&] { return shown_start() || !program.running(); }, FIRST_COUNT_BOUND_MS))
      << program.last_lines();
  EXPECT_LT(program.shown_text("标签34")->size(), std::size_t{5000});

  std::vector<qint64> pings;
  for (int k = 0; k < 5; ++k) {
    const std::optional<qint64> took = program.ping(10000);
    ASSERT_TRUE(took.has_value());
    pings.push_back(*took);
    wait_until([] { return false; }, 300);
  }
  std::sort(pings.begin(), pings.end());
  EXPECT_LT(pings[pings.size() / 2], TICK_MS);
  EXPECT_TRUE(program.close(EXIT_BOUND_MS).has_value());
}

}  // namespace
}  // namespace talmeric::testing
