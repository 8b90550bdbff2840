// The presence page as the web engine sees it: decoded as GBK, its 25th DIV holding the
// count, and its script keeping the count fresh between reloads.
#include <gtest/gtest.h>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

#include "tests/server/server_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine frees some of its own objects with a delete of another size, and it and
// fontconfig keep allocations past exit; both happen inside those libraries, so the
// sanitizers are told to pass over them here.
extern "C" const char* __asan_default_options() {
  return "new_delete_type_mismatch=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

namespace talmeric::service {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "talmeric_server_engine_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: the engine still has work queued on it at exit.
  static auto* app = new QApplication(argc, argv);
  return *app;
}

class presence_page_in_engine : public testing::service_fixture {
 protected:
  void SetUp() override {
    application();
    service_fixture::SetUp();
    view_ = std::make_unique<QWebEngineView>();
    view_->resize(400, 300);
    view_->show();  // a hidden view throttles page timers
  }

  void TearDown() override {
    view_.reset();
    service_fixture::TearDown();
  }

  bool load(const QString& url) {
    QEventLoop loop;
    bool loaded = false;
    QObject::connect(view_.get(), &QWebEngineView::loadFinished, &loop, [&](bool ok) {
      loaded = ok;
      loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    view_->load(QUrl(url));
    loop.exec();
    return loaded;
  }

  std::optional<QString> run(const QString& script) {
    QEventLoop loop;
    std::optional<QString> result;
    view_->page()->runJavaScript(script, [&](const QVariant& value) {
      result = value.toString();
      loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
  }

  void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  std::unique_ptr<QWebEngineView> view_;
};

TEST_F(presence_page_in_engine, reads_gbk_and_holds_the_count_in_the_25th_div) {
  ASSERT_TRUE(load(QString("http://127.0.0.1:%1/online.htm").arg(port_)));
  EXPECT_EQ(run("document.characterSet"), "GBK");
  EXPECT_EQ(run("document.title"), QString::fromUtf8("在线人数"));
  EXPECT_EQ(run("document.body.getElementsByTagName('div').length"), "25");
  EXPECT_EQ(
      run("document.body.getElementsByTagName('div')[24].innerHTML"),
      QString::fromUtf8("在线:<label style=\"COLOR: yellow\" id=\"zxrsts\">1</label>人&nbsp;"));

  // Two more clients arrive, each from an address of its own (clients without the cookie
  // count once per address); the page's script shows them without a reload.
  get("/online.htm", {}, "127.0.0.2");
  get("/online/count", {}, "127.0.0.3");
  std::optional<QString> shown;
  for (int i = 0; i < 80 && shown != "3"; ++i) {
    pause(100);
    shown = run("document.getElementById('zxrsts').textContent");
  }
  EXPECT_EQ(shown, "3");
}

}  // namespace
}  // namespace talmeric::service
