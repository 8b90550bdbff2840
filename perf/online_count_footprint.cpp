// Memory and CPU of the whole process tree (this program and the web engine's processes)
// with the presence page loaded in the program's browser control, and the time one tick
// of the online-user count takes.
//
// A loopback server serves a 30-DIV presence page whose script changes the count every
// 3 s, as the service's page does; the browser control (platform/linux/windows/browser_control.h),
// registered as 超文本浏览框1, loads it as the program does; the count ticks every
// 1000 ms and the page reloads every 10000 ms for the run's length. Every 250 ms the
// tree's memory is summed over /proc: resident set (RSS, shared pages counted once per
// process), proportional set (PSS, shared pages split between their users) and unique set
// (USS, pages no other process maps; unlike PSS it does not depend on what else runs), and the
// peak of each is kept. The tree's CPU time is taken over the run's second half, once the
// engine has started.
//
// Usage: online_count_footprint [seconds]   (default 25)
// The engine's switches come from QTWEBENGINE_CHROMIUM_FLAGS when it is set, else the
// program's own (platform/linux/windows/web_engine_setup.cpp), so that each can be tried alone.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/qt_message_queue.h"
#include "display/online_count.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "perf/process_tree.h"
#include "platform/linux/windows/browser_control.h"
#include "platform/linux/windows/qt_window_system.h"
#include "platform/linux/windows/web_engine_setup.h"
#include "platform/linux/windows/window_registry.h"
#include "tests/support/loopback_server.h"
#include "text/gbk_literal.h"

namespace {

using namespace talmeric;

struct tree_memory {
  long rss_kb = 0;
  long pss_kb = 0;
  long hwm_kb = 0;  // sum of each process's own peak resident set
  long uss_kb = 0;  // pages no other process shares
  int processes = 0;
};

tree_memory measure_tree() {
  tree_memory total;
  for (int pid : perf::process_tree()) {
    total.rss_kb += perf::proc_kb(pid, "status", "VmRSS:");
    total.hwm_kb += perf::proc_kb(pid, "status", "VmHWM:");
    total.pss_kb += perf::proc_kb(pid, "smaps_rollup", "Pss:");
    total.uss_kb += perf::proc_kb(pid, "smaps_rollup", "Private_Clean:") +
                    perf::proc_kb(pid, "smaps_rollup", "Private_Dirty:");
    ++total.processes;
  }
  return total;
}

// The count in the page is written by its script (at once, then every 3 s), so a tick
// shows 37 only while the page's scripts run.
std::string gbk_page() {
  std::string body;
  for (int k = 1; k <= 30; ++k) {
    body += k == 25 ? "<div>" +
                          ("在线:<label style=\"COLOR: yellow\" id=\"zxrsts\">0</label>"
                           "人&nbsp;"_gbk)
                              .bytes() +
                          "</div>"
                    : "<div>" + std::to_string(k) + "</div>";
  }
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
         "</head><body>" +
         body +
         "<script>(function () {\n"
         "  var label = document.getElementById('zxrsts');\n"
         "  function refresh() { label.textContent = String(30 + 7); }\n"
         "  refresh();\n"
         "  setInterval(refresh, 3000);\n"
         "})();</script></body></html>";
}

class footprint_window final : public QWidget, public control_view {
 public:
  footprint_window() {
    browser_ = new browser_control(this);
    browser_->setGeometry(792, 176, 240, 208);
    resize(741, 498);
  }
  void refresh_caption(control) override {}
  void refresh_visible(control) override {}
  void start_timer(control, std::int32_t) override {}
  void stop_timer(control) override {}
  void navigate(control, const text& address) override {
    browser_->navigate(QUrl(QString::fromLatin1(address.c_str())));
  }
  void show_edit_content(control, const text&) override {}
  HWND window_handle(control c) override {
    return c == control::超文本浏览框1 ? window_handle_of(browser_) : 0;
  }

 private:
  browser_control* browser_;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 25;
  prepare_web_engine();
  QApplication app(argc, argv);
  install_qt_message_queue();
  install_qt_window_system();
  set_presence_scan_goal();
  init_globals();

  const std::string page = gbk_page();
  testing::loopback_server server(testing::http_response(page, "Content-Type: text/html\r\n"));
  ::setenv("TALMERIC_PRESENCE_PAGE_ADDRESS", server.url("/online.htm").c_str(), 1);

  footprint_window window;
  open_control_model(&window);
  window.show();
  refresh_presence_page();

  tree_memory peak;
  std::vector<double> tick_ms;
  int counted_ticks = 0;

  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const tree_memory now = measure_tree();
    peak.rss_kb = std::max(peak.rss_kb, now.rss_kb);
    peak.pss_kb = std::max(peak.pss_kb, now.pss_kb);
    peak.hwm_kb = std::max(peak.hwm_kb, now.hwm_kb);
    peak.uss_kb = std::max(peak.uss_kb, now.uss_kb);
    peak.processes = std::max(peak.processes, now.processes);
  });
  sampler.start(250);

  QTimer count_timer;
  QObject::connect(&count_timer, &QTimer::timeout, [&] {
    QElapsedTimer elapsed;
    elapsed.start();
    update_online_count();
    tick_ms.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
    if (get_caption(control::标签34) == text("37")) ++counted_ticks;
  });
  count_timer.start(1000);

  QTimer refresh_timer;
  QObject::connect(&refresh_timer, &QTimer::timeout, [] { refresh_presence_page(); });
  refresh_timer.start(10000);

  // CPU time of the tree over the second half of the run.
  std::map<int, long> ticks_at_half;
  QElapsedTimer since_half;
  QTimer::singleShot(seconds * 500, &app, [&] {
    for (int pid : perf::process_tree()) ticks_at_half[pid] = perf::cpu_ticks(pid);
    since_half.start();
  });
  long ticks_used = 0;
  double half_seconds = 0;
  QTimer::singleShot(seconds * 1000, &app, [&] {
    for (int pid : perf::process_tree()) ticks_used += perf::cpu_ticks(pid) - ticks_at_half[pid];
    half_seconds = static_cast<double>(since_half.nsecsElapsed()) / 1e9;
    QCoreApplication::quit();
  });
  app.exec();

  std::sort(tick_ms.begin(), tick_ms.end());
  const auto at = [&](double q) {
    return tick_ms.empty() ? 0.0 : tick_ms[static_cast<std::size_t>(q * (tick_ms.size() - 1))];
  };
  std::printf("run: %d s, %zu ticks, %d of them showed the count\n", seconds, tick_ms.size(),
              counted_ticks);
  std::printf("tick of 时钟1: median %.2f ms, 90%% %.2f ms, max %.2f ms\n", at(0.5), at(0.9),
              at(1.0));
  std::printf(
      "process tree peak (%d processes): PSS %.1f MB, USS %.1f MB, RSS %.1f MB, sum of VmHWM "
      "%.1f MB\n",
      peak.processes, peak.pss_kb / 1024.0, peak.uss_kb / 1024.0, peak.rss_kb / 1024.0,
      peak.hwm_kb / 1024.0);
  const double cpu_seconds =
      static_cast<double>(ticks_used) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("CPU of the process tree over the last %.1f s: %.2f %% of one core\n", half_seconds,
              half_seconds > 0 ? 100.0 * cpu_seconds / half_seconds : 0.0);

  close_control_model();
  release_globals();
  return counted_ticks > 0 ? 0 : 1;
}
