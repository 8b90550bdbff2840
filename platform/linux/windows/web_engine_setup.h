// Settings of the embedded web engine for a small, invisible browser.
#pragma once

namespace talmeric {

// How the engine runs its pages: one process (the program's: the renderer is a thread of
// it, and the process may have one profile only, browser_profile.h), or a renderer
// process of its own, which a page that crashes its renderer or runs it out of memory
// ends without ending the program.
enum class engine_processes { one, separate };

// The renderer's script heap, in MB: a page whose scripts take more fails there.
inline constexpr int renderer_script_heap_mb = 512;

// Start-up settings, applied before QApplication exists: the page's renderer in a
// process of its own (unless one is asked for), its script heap capped, no GPU, no
// OpenGL (Qt Quick draws the view in software) and the engine features an invisible view
// does not need switched off. Each environment variable (QTWEBENGINE_CHROMIUM_FLAGS,
// QT_QUICK_BACKEND, QT_XCB_GL_INTEGRATION) is set only when the user has not set it.
// Asks Qt to share OpenGL contexts as the engine requires. Call once, before
// QApplication.
void prepare_web_engine(engine_processes processes = engine_processes::separate);

}  // namespace talmeric
