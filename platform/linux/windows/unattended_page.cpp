/*
 * Settles a web page's requests to its user at once and without any display. Requests that Qt
 * WebEngine reports as signals are answered by the lambdas connected in the constructor, while
 * script dialogs, file choice, window creation and console output go through the overridden
 * virtual methods. Neither route keeps state, so each answer depends only on the request itself.
 */
#include "platform/linux/windows/unattended_page.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

namespace talmeric {

namespace {

// The engine asks about leaving a page that has a before-unload handler through the
// confirmation with this text of its own.
bool is_leave_page_question(const QString& message) {
  // Translated in the engine's own context, so the comparison also holds in a translated program.
  // The text is looked up once, on the first call, and kept. A message that differs in any
  // character counts as an ordinary question.
  static const QString leave = QCoreApplication::translate(
      "QWebEnginePage",
      "Are you sure you want to leave this page? Changes that you made may not be saved.");
  return message == leave;
}

}  // namespace

unattended_page::unattended_page(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  // A null authenticator tells the engine to give up the login instead of trying credentials.
  connect(this, &QWebEnginePage::authenticationRequired, this,
          [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [](const QUrl&, QAuthenticator* authenticator, const QString&) {
            *authenticator = QAuthenticator();
          });
  // The error arrives by value, but its copies share one underlying request, so answering the copy
  // answers the engine. The same holds for the other request objects taken by value below.
  connect(this, &QWebEnginePage::certificateError, this,
          [](QWebEngineCertificateError error) { error.rejectCertificate(); });
  connect(this, &QWebEnginePage::selectClientCertificate, this,
          [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
  // The answer goes through the page, not a request object, and must name the same origin and
  // feature that were asked about.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
          });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  // Newer Qt 6 releases mark quotaRequested as deprecated; the warning is silenced for this one
  // connection only.
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  connect(this, &QWebEnginePage::quotaRequested, this,
          [](QWebEngineQuotaRequest request) { request.reject(); });
  QT_WARNING_POP
  // A new window is refused whether the page asks for it by script or by a link.
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest&) {});
  // printRequested and windowCloseRequested are left unconnected: nothing happens.
}

// With no page returned, the engine has nowhere to load the new window's content.
QWebEnginePage* unattended_page::createWindow(WebWindowType) {
  return nullptr;
}

// An empty list is how a cancelled chooser is reported.
QStringList unattended_page::chooseFiles(FileSelectionMode, const QStringList&,
                                         const QStringList&) {
  return {};
}

void unattended_page::javaScriptAlert(const QUrl&, const QString&) {}

// True means "OK". Answering false to the leave question would keep the old page in place and stop
// the navigation that raised it.
bool unattended_page::javaScriptConfirm(const QUrl&, const QString& message) {
  // Leaving the page is allowed without asking; any other question is answered "cancel".
  return is_leave_page_question(message);
}

// False means cancelled, so the script receives null and the result string is left untouched.
bool unattended_page::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
  return false;
}

// The empty body matters: the base class would write these messages to the program's log.
void unattended_page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                               const QString&) {}

}  // namespace talmeric
