// The window under a hostile presence page: the real main window (its browser control,
// edit box and labels) loads a page from a loopback server; the count ticks every
// 1000 ms and the page reloads every 10000 ms, as 时钟1 and 时钟2 drive them.
//
// Figures: the time of a tick (update_online_count); the UI thread's CPU between ticks
// (its CPU time outside the ticks and outside this program's own measuring, as a share
// of the wall time); the CPU of the whole
// process tree; the peak memory of the tree (PSS and RSS, summed over /proc every
// 250 ms); and how late a 10 ms timer fires, which is how long a click would wait.
//
// Usage: hostile_pages normal|divs|digits|huge|memory [seconds] [bare]   (default 30)
//   normal  30 DIVs, the 25th holding the count
//   divs    100,000 DIVs, the 25th holding the count (about 2.6 MB)
//   digits  30 DIVs, the count 100,000 digits long
//   huge    the normal page followed by 50 MB of text in 50 DIVs
//   memory  the normal page whose script takes memory until the engine ends its renderer,
//           at every load (no tick can show its count)
//   bare    the yardstick: no main window and no count; the browser control alone, of the
//           window's size in a shown window of its own, with the program's engine settings
//           and profile, loading the same page and reloading it every 10000 ms. What it
//           costs is the engine's own cost for the document.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/qt_message_queue.h"
#include "display/online_count.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "perf/process_tree.h"
#include "platform/linux/windows/browser_control.h"
#include "platform/linux/windows/qt_window_system.h"
#include "platform/linux/windows/web_engine_setup.h"
#include "tests/support/loopback_server.h"
#include "text/gbk_literal.h"

namespace {

using namespace talmeric;

// The page's server: a child process, left out of the tree's figures (it holds the page
// and a copy of it for each answer it is sending).
pid_t server_pid = -1;

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string presence_div(const std::string& count) {
  return "<div>" + ("在线:<label style=\"COLOR: yellow\" id=\"zxrsts\">"_gbk).bytes() + count +
         ("</label>人&nbsp;"_gbk).bytes() + "</div>\n";
}

std::string page_of(const std::string& kind) {
  const std::size_t divs = kind == "divs" ? 100000 : 30;
  std::string count = "37";
  if (kind == "digits") {
    count.clear();
    for (int k = 0; k < 100000; ++k) count += static_cast<char>('0' + (k + 1) % 10);
  }
  std::string body;
  for (std::size_t k = 1; k <= divs; ++k) {
    body += k == 25 ? presence_div(count) : "<div>" + std::to_string(k) + "</div>\n";
  }
  if (kind == "huge") {
    const std::string block(1 << 20, 'x');
    for (int k = 0; k < 50; ++k) body += "<div>" + block + "</div>\n";
  }
  if (kind == "memory") {
    body +=
        "<script>var kept = [];"
        "for (;;) kept.push(new Array(1 << 20).fill(kept.length + 0.5));</script>";
  }
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
         "</head><body>" +
         body + "</body></html>";
}

double at(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "normal";
  if (kind != "normal" && kind != "divs" && kind != "digits" && kind != "huge" &&
      kind != "memory") {
    std::fprintf(stderr, "usage: hostile_pages normal|divs|digits|huge|memory [seconds] [bare]\n");
    return 2;
  }
  const int seconds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 30;
  const bool bare = argc > 3 && std::string(argv[3]) == "bare";

  const double page_mb = static_cast<double>(page_of(kind).size()) / 1048576.0;
  // Forked before any thread starts; it ends with this process.
  int port_pipe[2];
  if (pipe(port_pipe) != 0) return 2;
  server_pid = fork();
  if (server_pid < 0) return 2;
  if (server_pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(port_pipe[0]);
    testing::loopback_server server(
        testing::http_response(page_of(kind), "Content-Type: text/html; charset=gbk\r\n"));
    const std::uint16_t port = server.port();
    if (write(port_pipe[1], &port, sizeof port) != sizeof port) std::_Exit(2);
    close(port_pipe[1]);
    for (;;) pause();
  }
  close(port_pipe[1]);
  std::uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof port) != sizeof port) return 2;
  close(port_pipe[0]);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/online.htm";
  ::setenv("TALMERIC_PRESENCE_PAGE_ADDRESS", url.c_str(), 1);

  prepare_web_engine();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  install_qt_message_queue();
  install_qt_window_system();
  set_presence_scan_goal();
  QWidget* window = nullptr;
  browser_control* browser = nullptr;
  const QUrl address(QString::fromStdString(url));
  if (bare) {
    // The browser control's size in the window's control table.
    window = new QWidget;
    window->resize(240, 208);
    browser = new browser_control(window);
    browser->setGeometry(0, 0, 240, 208);
    browser->navigate(address);
  } else {
    init_globals();
    window = new main_window();
  }
  window->show();

  std::vector<double> tick_ms;
  double tick_cpu_ms = 0;
  int showing_ticks = 0;
  long peak_pss_kb = 0;
  long peak_rss_kb = 0;
  std::vector<double> lateness_ms;

  // CPU the measuring itself takes on the UI thread outside the ticks, left out of its
  // figures (inside a tick's wait it counts with the tick).
  double instrument_cpu_ms = 0;
  bool in_tick = false;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const double cpu_before = thread_cpu_ms();
    long pss = 0;
    long rss = 0;
    for (int pid : perf::process_tree(server_pid)) {
      pss += perf::proc_kb(pid, "smaps_rollup", "Pss:");
      rss += perf::proc_kb(pid, "status", "VmRSS:");
    }
    peak_pss_kb = std::max(peak_pss_kb, pss);
    peak_rss_kb = std::max(peak_rss_kb, rss);
    if (!in_tick) instrument_cpu_ms += thread_cpu_ms() - cpu_before;
  });
  sampler.start(250);

  QTimer count_timer;
  count_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&count_timer, &QTimer::timeout, [&] {
    const double cpu_before = thread_cpu_ms();
    QElapsedTimer elapsed;
    elapsed.start();
    in_tick = true;
    if (!bare) update_online_count();
    in_tick = false;
    tick_ms.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
    tick_cpu_ms += thread_cpu_ms() - cpu_before;
    if (!bare && !get_caption(control::标签34).empty()) ++showing_ticks;
  });
  QTimer refresh_timer;
  refresh_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&refresh_timer, &QTimer::timeout, [&] {
    if (bare) {
      browser->navigate(address);
    } else {
      refresh_presence_page();
    }
  });

  // A click's wait: how late a 10 ms timer fires, over the whole run.
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QElapsedTimer since_beat;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const double cpu_before = thread_cpu_ms();
    if (since_beat.isValid()) {
      lateness_ms.push_back(std::max(0.0, since_beat.nsecsElapsed() / 1e6 - 10.0));
    }
    since_beat.start();
    if (!in_tick) instrument_cpu_ms += thread_cpu_ms() - cpu_before;
  });

  // The first 10 s load the page; the measured run starts then.
  double ui_cpu_at_start = 0;
  double instrument_cpu_at_start = 0;
  long tree_ticks_at_start = 0;
  QElapsedTimer wall;
  // How often the page's renderer ended (crashed, out of memory, killed) in the run.
  int renderer_ends = 0;
  QTimer::singleShot(10000, [&] {
    if (auto* view = window->findChild<QWebEngineView*>()) {
      QObject::connect(view, &QWebEngineView::renderProcessTerminated,
                       [&renderer_ends] { ++renderer_ends; });
    }
    ui_cpu_at_start = thread_cpu_ms();
    instrument_cpu_at_start = instrument_cpu_ms;
    for (int pid : perf::process_tree(server_pid)) {
      tree_ticks_at_start += perf::cpu_ticks(pid);
    }
    wall.start();
    count_timer.start(1000);
    refresh_timer.start(10000);
    heartbeat.start(10);
  });
  QTimer::singleShot((10 + seconds) * 1000, &app, &QCoreApplication::quit);
  app.exec();

  const double wall_ms = static_cast<double>(wall.elapsed());
  const double ui_cpu_ms =
      thread_cpu_ms() - ui_cpu_at_start - (instrument_cpu_ms - instrument_cpu_at_start);
  long tree_ticks = 0;
  for (int pid : perf::process_tree(server_pid)) tree_ticks += perf::cpu_ticks(pid);
  const double tree_cpu_ms =
      static_cast<double>(tree_ticks - tree_ticks_at_start) * 1000.0 / sysconf(_SC_CLK_TCK);

  std::printf("page %s%s (%.1f MB), %d s, %zu ticks, %d showed a count\n", kind.c_str(),
              bare ? " bare" : "", page_mb, seconds, tick_ms.size(), showing_ticks);
  std::printf("tick: median %.2f ms, 90%% %.2f ms, max %.2f ms\n", at(tick_ms, 0.5),
              at(tick_ms, 0.9), at(tick_ms, 1.0));
  std::printf("UI thread CPU: %.2f %% of a core in all, %.2f %% between ticks\n",
              100.0 * ui_cpu_ms / wall_ms, 100.0 * (ui_cpu_ms - tick_cpu_ms) / wall_ms);
  std::printf("process tree CPU (processes alive at the end): %.1f %% of a core\n",
              100.0 * tree_cpu_ms / wall_ms);
  std::printf("10 ms timer late by: median %.1f ms, 99%% %.1f ms, max %.1f ms\n",
              at(lateness_ms, 0.5), at(lateness_ms, 0.99), at(lateness_ms, 1.0));
  std::printf("process tree peak: PSS %.1f MB, RSS %.1f MB\n", peak_pss_kb / 1024.0,
              peak_rss_kb / 1024.0);
  std::printf("renderer ended: %d times\n", renderer_ends);
  std::fflush(stdout);
  kill(server_pid, SIGKILL);
  waitpid(server_pid, nullptr, 0);
  // As the program ends: no teardown of the engine under its processes.
  std::_Exit(bare || kind == "memory" || showing_ticks > 0 ? 0 : 1);
}
