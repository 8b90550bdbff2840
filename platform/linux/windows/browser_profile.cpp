/*
 * Builds the profile in a static initializer that joins it to the process cookie store before
 * returning, so no caller receives it unshared.
 */
#include "platform/linux/windows/browser_profile.h"

#include <QWebEngineProfile>

#include "platform/linux/windows/browser_cookies.h"

namespace talmeric {

QWebEngineProfile& browser_profile() {
  static QWebEngineProfile* const profile = [] {
    // No storage name: off the record.
    auto* made = new QWebEngineProfile;
    made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    share_process_cookies(*made);
    return made;
  }();
  return *profile;
}

}  // namespace talmeric
