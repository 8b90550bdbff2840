#include "platform/windows/web_engine_setup.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QtGlobal>

namespace talmeric {

void prepare_web_engine() {
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --disable-gpu-compositing --renderer-process-limit=1 "
            "--disable-extensions --disable-background-networking "
            "--disable-component-update --no-first-run --disable-sync");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void configure_browser_profile(QWebEngineProfile& profile) {
  profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
}

}  // namespace talmeric
