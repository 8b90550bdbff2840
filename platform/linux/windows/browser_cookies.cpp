#include "platform/linux/windows/browser_cookies.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "platform/linux/internet/cookie_store.h"

namespace talmeric {

namespace {

using internet::cookie_record;

// Set on the UI thread while a change that came from a browser is written into the
// process store: the listener must not send it back to the browsers.
thread_local bool copying_from_browser = false;

cookie_record record_of(const QNetworkCookie& cookie) {
  cookie_record record;
  QString host = cookie.domain();
  if (host.startsWith(QLatin1Char('.'))) host.remove(0, 1);
  record.host = host.toStdString();
  record.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
  record.name = cookie.name().toStdString();
  record.value = cookie.value().toStdString();
  record.secure = cookie.isSecure();
  record.http_only = cookie.isHttpOnly();
  if (!cookie.isSessionCookie()) record.expires = cookie.expirationDate().toSecsSinceEpoch();
  return record;
}

QNetworkCookie cookie_of(const cookie_record& record) {
  QNetworkCookie cookie(QByteArray::fromStdString(record.name),
                        QByteArray::fromStdString(record.value));
  // No domain: the browser keeps it for the host of the origin alone.
  cookie.setPath(QString::fromStdString(record.path));
  cookie.setSecure(record.secure);
  cookie.setHttpOnly(record.http_only);
  if (record.expires) {
    cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(*record.expires, Qt::UTC));
  }
  return cookie;
}

QUrl origin_of(const cookie_record& record) {
  QUrl origin;
  origin.setScheme(record.secure ? QStringLiteral("https") : QStringLiteral("http"));
  origin.setHost(QString::fromStdString(record.host));
  origin.setPath(QString::fromStdString(record.path));
  return origin;
}

void apply(QWebEngineCookieStore& store, const cookie_record& record, bool removed) {
  if (removed) {
    store.deleteCookie(cookie_of(record), origin_of(record));
  } else {
    store.setCookie(cookie_of(record), origin_of(record));
  }
}

// Lives on the UI thread for the whole process (workers may still post to it at exit)
// and knows the cookie store of every shared profile.
class cookie_relay final : public QObject {
 public:
  void add(QWebEngineCookieStore* store) {
    stores_.removeAll(nullptr);
    stores_.append(store);
  }

  void send_to_browsers(const cookie_record& record, bool removed) {
    for (const QPointer<QWebEngineCookieStore>& store : stores_) {
      if (store) apply(*store, record, removed);
    }
  }

 private:
  QList<QPointer<QWebEngineCookieStore>> stores_;
};

cookie_relay& relay() {
  static cookie_relay* const instance = [] {
    auto* made = new cookie_relay;
    made->moveToThread(QCoreApplication::instance()->thread());
    return made;
  }();
  return *instance;
}

// Hands every change that did not come from a browser to the UI thread, for the browsers.
void listen_to_process_store() {
  cookie_relay* to = &relay();
  internet::set_cookie_listener([to](const cookie_record& record, bool removed) {
    if (copying_from_browser) return;
    QMetaObject::invokeMethod(
        to, [to, record, removed] { to->send_to_browsers(record, removed); }, Qt::QueuedConnection);
  });
}

void copy_from_browser(const QNetworkCookie& cookie, bool removed) {
  const cookie_record record = record_of(cookie);
  copying_from_browser = true;
  if (removed) {
    // Only while the process store still holds this value: a browser replacing a cookie
    // reports the old one removed after the new one may have come from a fetch.
    internet::remove_cookie_record(record);
  } else {
    internet::store_cookie_record(record);
  }
  copying_from_browser = false;
}

}  // namespace

void share_process_cookies(QWebEngineProfile& profile) {
  QWebEngineCookieStore* store = profile.cookieStore();
  relay().add(store);
  listen_to_process_store();
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                   [](const QNetworkCookie& cookie) { copy_from_browser(cookie, false); });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                   [](const QNetworkCookie& cookie) { copy_from_browser(cookie, true); });
  for (const cookie_record& record : internet::stored_cookie_records()) {
    apply(*store, record, false);
  }
}

}  // namespace talmeric
