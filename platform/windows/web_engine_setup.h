// Settings of the embedded web engine for a small, invisible browser.
#pragma once

class QWebEngineProfile;

namespace talmeric {

// Start-up settings, applied before QApplication exists: no GPU, one renderer process
// and the engine features an invisible view does not need switched off. Sets
// QTWEBENGINE_CHROMIUM_FLAGS only when the user has not set it, and asks Qt to share
// OpenGL contexts as the engine requires. Call once, before QApplication.
void prepare_web_engine();

// Settings of the browser control's profile: caches kept small and in memory.
void configure_browser_profile(QWebEngineProfile& profile);

}  // namespace talmeric
