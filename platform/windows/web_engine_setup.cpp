#include "platform/windows/web_engine_setup.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QtGlobal>

namespace talmeric {

namespace {

void set_unless_given(const char* name, const QByteArray& value) {
  if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

}  // namespace

void prepare_web_engine() {
  set_unless_given("QTWEBENGINE_CHROMIUM_FLAGS",
                   "--disable-gpu --disable-gpu-compositing --renderer-process-limit=1 "
                   "--disable-extensions --disable-background-networking "
                   "--disable-component-update --no-first-run --disable-sync");
  // The view is never seen: Qt Quick draws it in software, and the window system gets no
  // OpenGL. Starting OpenGL (a software rasterizer on most machines) alone took longer
  // than the rest of the start-up before the message box, and tens of megabytes.
  set_unless_given("QT_QUICK_BACKEND", "software");
  set_unless_given("QT_XCB_GL_INTEGRATION", "none");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void configure_browser_profile(QWebEngineProfile& profile) {
  profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
}

}  // namespace talmeric
