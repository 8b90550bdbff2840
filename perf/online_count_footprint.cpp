// Memory of the whole process tree (this program and the web engine's processes) with
// the presence page loaded in an invisible browser view, and the time one tick of the
// online-user count takes.
//
// A loopback server serves a 30-DIV presence page; the view, registered as
// 超文本浏览框1, loads it as the program does; the count ticks every 1000 ms and the page
// reloads every 10000 ms for the run's length. Every 250 ms the tree's memory is summed
// over /proc: resident set (RSS, shared pages counted once per process) and proportional
// set (PSS, shared pages split between their users), and the peak of each is kept.
//
// Usage: online_count_footprint [seconds]   (default 25)
#include <dirent.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/control_model.h"
#include "app/core/process_state.h"
#include "app/qt_message_queue.h"
#include "display/online_count.h"
#include "platform/windows/qt_window_system.h"
#include "platform/windows/web_engine_setup.h"
#include "platform/windows/window_registry.h"
#include "tests/support/loopback_server.h"
#include "text/gbk_literal.h"

namespace {

using namespace talmeric;

struct tree_memory {
  long rss_kb = 0;
  long pss_kb = 0;
  long hwm_kb = 0;  // sum of each process's own peak resident set
  int processes = 0;
};

long field_kb(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  }
  return 0;
}

// The process ids of this process and all its descendants.
std::vector<int> process_tree() {
  std::map<int, std::vector<int>> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
      std::string content((std::istreambuf_iterator<char>(stat)), {});
      const auto close = content.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(content.substr(close + 2));
      char state = 0;
      int parent = 0;
      rest >> state >> parent;
      children[parent].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<int> tree{static_cast<int>(getpid())};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (int child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

tree_memory measure_tree() {
  tree_memory total;
  for (int pid : process_tree()) {
    const std::string base = "/proc/" + std::to_string(pid);
    total.rss_kb += field_kb(base + "/status", "VmRSS:");
    total.hwm_kb += field_kb(base + "/status", "VmHWM:");
    total.pss_kb += field_kb(base + "/smaps_rollup", "Pss:");
    ++total.processes;
  }
  return total;
}

std::string gbk_page() {
  std::string body;
  for (int k = 1; k <= 30; ++k) {
    body += k == 25 ? "<div>" +
                          ("在线:<label style=\"COLOR: yellow\" id=\"zxrsts\">37</label>"
                           "人&nbsp;"_gbk)
                              .bytes() +
                          "</div>"
                    : "<div>" + std::to_string(k) + "</div>";
  }
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
         "</head><body>" +
         body + "</body></html>";
}

class footprint_window final : public QWidget, public control_view {
 public:
  footprint_window() {
    view_ = new QWebEngineView(this);
    view_->setPage(new QWebEnginePage(&profile_, view_));
    view_->setGeometry(792 - 741, 176, 240, 208);
    resize(741, 420);
  }
  ~footprint_window() override { delete view_; }
  void refresh_caption(control) override {}
  void refresh_visible(control) override {}
  void start_timer(control, std::int32_t) override {}
  void stop_timer(control) override {}
  void navigate(control, const text& address) override {
    view_->setUrl(QUrl(QString::fromLatin1(address.c_str())));
  }
  void show_edit_content(control, const text&) override {}
  HWND window_handle(control c) override {
    return c == control::超文本浏览框1 ? window_handle_of(view_) : 0;
  }

 private:
  QWebEngineProfile profile_;
  QWebEngineView* view_;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 25;
  prepare_web_engine();
  QApplication app(argc, argv);
  install_qt_message_queue();
  install_qt_window_system();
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

  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();

  std::sort(tick_ms.begin(), tick_ms.end());
  const auto at = [&](double q) {
    return tick_ms.empty() ? 0.0 : tick_ms[static_cast<std::size_t>(q * (tick_ms.size() - 1))];
  };
  std::printf("run: %d s, %zu ticks, %d of them showed the count\n", seconds, tick_ms.size(),
              counted_ticks);
  std::printf("tick of 时钟1: median %.2f ms, 90%% %.2f ms, max %.2f ms\n", at(0.5), at(0.9),
              at(1.0));
  std::printf("process tree peak (%d processes): PSS %.1f MB, RSS %.1f MB, sum of VmHWM %.1f MB\n",
              peak.processes, peak.pss_kb / 1024.0, peak.rss_kb / 1024.0, peak.hwm_kb / 1024.0);

  close_control_model();
  release_globals();
  return counted_ticks > 0 ? 0 : 1;
}
