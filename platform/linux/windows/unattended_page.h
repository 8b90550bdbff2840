// The page of the invisible browser control: everything a page asks of its user is
// answered as by a user who is not there, and nothing is ever shown. An alert is
// dismissed, a confirmation answered "cancel", a prompt cancelled, leaving the page
// allowed without asking; authentication is cancelled, certificate errors are refused,
// permission, storage, file-system, protocol-handler and full-screen requests are
// denied, the file chooser is cancelled, no new window opens, printing is ignored and
// console messages are dropped. The page itself is left as its author made it: it is laid
// out at the view's size like any page, and nothing is added to what its scripts see.
#pragma once

#include <QWebEnginePage>

namespace talmeric {

class unattended_page final : public QWebEnginePage {
  Q_OBJECT

 public:
  unattended_page(QWebEngineProfile* profile, QObject* parent);

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& accepted_mime_types) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;
};

}  // namespace talmeric
