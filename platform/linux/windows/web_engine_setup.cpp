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
  // The page's renderer runs in a process of its own (one for all pages), never in the
  // program's: a page that runs its renderer out of memory or crashes it ends that
  // process only, the window goes on, and the next load starts a new renderer. In one
  // process the engine ends the whole program then. The renderer's script heap is capped,
  // so a page that takes memory without end fails at that size rather than at the
  // machine's.
  // No paint holding: holding the last document's paint until a time-out kept the
  // compositor making frames after every reload of the view nobody sees (about 0.2 % of
  // one core in the idle window, perf/README.md).
  const QByteArray common =
      "--disable-gpu --disable-gpu-compositing --disable-extensions "
      "--disable-background-networking --disable-component-update --no-first-run "
      "--disable-sync --disable-features=PaintHolding --js-flags=--max-old-space-size=" +
      QByteArray::number(renderer_script_heap_mb);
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
