// The browser control's profile.
#pragma once

class QWebEngineProfile;

namespace talmeric {

// Off the record (the program writes no files), caches in memory, sharing the process
// cookie store. Made on first use and never destroyed (views may outlive every static
// object); the program has one profile. UI thread, with QApplication alive.
QWebEngineProfile& browser_profile();

}  // namespace talmeric
