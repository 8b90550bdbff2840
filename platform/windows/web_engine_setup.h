// Start-up settings of the embedded web engine, applied before QApplication exists.
#pragma once

namespace talmeric {

// Tunes the engine for a small, invisible browser: no GPU process, one renderer
// process. Sets QTWEBENGINE_CHROMIUM_FLAGS only when the user has not set it, and asks
// Qt to share OpenGL contexts as the engine requires. Call once, before QApplication.
void prepare_web_engine();

}  // namespace talmeric
