// One cookie store for the process, as the platform has: the browser control's cookies
// and the Internet layer's (platform/linux/internet/cookie_store.h) are kept the same both ways.
//
// A cookie that a fetched server sets reaches the browser's store, so the browser sends
// it to that server's pages; a cookie that a page or its server sets in the browser
// reaches the process store, so fetches send it. Changes made on fetch threads are handed
// to the UI thread. A cookie that a browser cookie names with a domain (".example.com")
// is kept for that host alone, as every cookie of the process store is.
#pragma once

class QWebEngineProfile;

namespace talmeric {

// Shares the process cookie store with profile's cookie store from now on, for as long
// as the profile lives; the cookies stored already are copied in at once. UI thread.
void share_process_cookies(QWebEngineProfile& profile);

}  // namespace talmeric
