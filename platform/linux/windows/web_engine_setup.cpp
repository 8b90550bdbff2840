#include "platform/linux/windows/web_engine_setup.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace talmeric {

namespace {

void set_unless_given(const char* name, const QByteArray& value) {
  if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

}  // namespace

void prepare_web_engine(engine_processes processes) {
  // One process: the page's renderer runs on a thread of the program instead of in two
  // processes of its own (renderer and zygote), about 145 MB less resident memory with
  // the presence page loaded (perf/README.md).
  // No paint holding: the page's root is not displayed (unattended_page.h), so a new
  // document never paints content, and holding the last one's paint until its time-out
  // kept the compositor making frames after every reload (about 0.2 % of one core in the
  // idle window, perf/README.md).
  const QByteArray common =
      "--disable-gpu --disable-gpu-compositing --disable-extensions "
      "--disable-background-networking --disable-component-update --no-first-run "
      "--disable-sync --disable-features=PaintHolding";
  set_unless_given("QTWEBENGINE_CHROMIUM_FLAGS", processes == engine_processes::one
                                                     ? "--single-process " + common
                                                     : "--renderer-process-limit=1 " + common);
  // The view is never seen: Qt Quick draws it in software, and the window system gets no
  // OpenGL. Starting OpenGL (a software rasterizer on most machines) alone took longer
  // than the rest of the start-up before the message box, and tens of megabytes.
  set_unless_given("QT_QUICK_BACKEND", "software");
  set_unless_given("QT_XCB_GL_INTEGRATION", "none");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace talmeric
