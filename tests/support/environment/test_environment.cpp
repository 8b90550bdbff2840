// Linked into every test program: before main, tests run on the offscreen platform,
// and the web engine may run as root without its sandbox. Values already set win.
#include <cstdlib>

namespace {

const bool environment_ready = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  return true;
}();

}  // namespace
