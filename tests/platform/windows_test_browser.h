// A browser view on an in-memory (off-the-record) profile for the window tests, with a
// bounded wait for a page load.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

#include "windows_test_application.h"

namespace talmeric::testing {

struct test_browser {
  test_browser() {
    windows_test_application();
    profile = std::make_unique<QWebEngineProfile>();
    view = std::make_unique<QWebEngineView>();
    view->setPage(new QWebEnginePage(profile.get(), view.get()));
    view->resize(240, 208);
    view->show();
  }

  // Loads html and waits for the load to finish (at most limit_ms). True when it did.
  bool load(const QString& html, int limit_ms = 15000) {
    QEventLoop loop;
    bool finished = false;
    auto connection =
        QObject::connect(view.get(), &QWebEngineView::loadFinished, &loop, [&](bool ok) {
          finished = ok;
          loop.quit();
        });
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    view->setHtml(html, QUrl(QStringLiteral("http://127.0.0.1/")));
    loop.exec();
    QObject::disconnect(connection);
    return finished;
  }

  // Runs the event loop for ms milliseconds.
  static void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Declared first: the page (owned by the view) must go before its profile.
  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<QWebEngineView> view;
};

}  // namespace talmeric::testing
