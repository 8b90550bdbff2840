// A small window for the online-count tests: a browser view on an in-memory profile,
// registered as 超文本浏览框1 through a control view, with the process state and a
// loopback server that serves a code page 936 presence page.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "app/lifecycle.h"
#include "app/qt_message_queue.h"
#include "display/online_count.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "platform/code_pages.h"
#include "platform/linux/windows/qt_window_system.h"
#include "platform/linux/windows/unattended_page.h"
#include "platform/linux/windows/web_engine_setup.h"
#include "platform/linux/windows/window_registry.h"
#include "tests/support/loopback_server.h"

namespace talmeric::testing {

inline QApplication& online_count_application() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  prepare_web_engine(engine_processes::separate);  // tests make profiles of their own
  static int argc = 1;
  static char name[] = "talmeric_e2e";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// UTF-8 to code page 936 bytes.
inline std::string gbk(const std::string& utf8) {
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  const int bytes = WideCharToMultiByte(936, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(936, 0, wide.data(), units, out.data(), bytes, nullptr, nullptr);
  return out;
}

// A presence page: `divs` DIVs, the marked one (1-based; 0 for none) holding the count
// between the markers; extra_script runs after load.
inline std::string presence_page(int divs, int marked, const std::string& count,
                                 const std::string& extra_script = "") {
  std::string body;
  for (int k = 1; k <= divs; ++k) {
    if (k == marked) {
      body += "<div class=\"online\">在线:<label style=\"COLOR: yellow\" id=\"zxrsts\">" + count +
              "</label>人&nbsp;共有</div>\n";
    } else {
      body += "<div>第" + std::to_string(k) + "块</div>\n";
    }
  }
  return gbk(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
      "<title>在线人数</title></head><body>\n" +
      body + "<script>" + extra_script + "</script></body></html>");
}

// The window the handlers work on: the browser control's view at its size, with the
// program's page.
class online_count_window final : public QWidget, public control_view {
 public:
  online_count_window() {
    resize(400, 300);
    view_ = new QWebEngineView(this);
    view_->setPage(new unattended_page(&profile_, view_));
    view_->setGeometry(0, 0, 240, 208);
  }
  ~online_count_window() override { delete view_; }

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

  QWebEngineView* view() { return view_; }

 private:
  QWebEngineProfile profile_;  // in memory: no storage name
  QWebEngineView* view_;
};

// Serves the page held in `page` to every request.
class presence_server {
 public:
  explicit presence_server(std::string first_page)
      : page_(std::move(first_page)), server_([this](const std::string&) {
          std::lock_guard guard(lock_);
          return http_response(page_, "Content-Type: text/html; charset=gbk\r\n");
        }) {}
  void set_page(std::string page) {
    std::lock_guard guard(lock_);
    page_ = std::move(page);
  }
  std::string address() const { return server_.url("/online.htm"); }
  // How many requests for path have arrived.
  int times_asked(const std::string& path) const {
    int times = 0;
    for (const std::string& request : server_.requests()) {
      if (request.rfind("GET " + path + " ", 0) == 0) ++times;
    }
    return times;
  }

 private:
  std::mutex lock_;
  std::string page_;
  loopback_server server_;
};

class OnlineCountEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    online_count_application();
    install_qt_message_queue();
    install_qt_window_system();
    set_presence_scan_goal();
    init_globals();
    window = std::make_unique<online_count_window>();
    open_control_model(window.get());
    window->show();
  }
  void TearDown() override {
    close_control_model();
    window.reset();
    release_globals();
  }

  // Points the presence page setting at address and loads it as 时钟2 would; waits
  // (at most 15 s) until the load has ended.
  void load(const std::string& address) {
    ::setenv("TALMERIC_PRESENCE_PAGE_ADDRESS", address.c_str(), 1);
    QEventLoop loop;
    auto connection =
        QObject::connect(window->view(), &QWebEngineView::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    refresh_presence_page();
    loop.exec();
    QObject::disconnect(connection);
  }

  static void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Ticks the count (pumping between ticks) until 标签34 shows expected; true when it
  // did within the ticks.
  bool tick_until_shown(const text& expected, int ticks = 40, int between_ms = 250) {
    for (int i = 0; i < ticks; ++i) {
      pump(between_ms);
      update_online_count();
      if (get_caption(control::标签34) == expected) return true;
    }
    return false;
  }

  std::unique_ptr<online_count_window> window;
};

}  // namespace talmeric::testing
