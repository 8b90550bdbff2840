#include "platform/windows/document_window.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace talmeric {

namespace {

// Runs in the engine's application world, out of reach of the page's own scripts, and
// answers the body as JSON: elements {t: tag, a: [[name, value]...], c: [children]},
// texts {x: data}, comments {m: data}; {"body": null} while there is no body. A tree
// nested deeper than the limit gives no answer.
const char* const snapshot_script = R"JS(
(function () {
  var limit = 300;
  function walk(node, depth) {
    if (depth > limit) throw new Error('too deep');
    if (node.nodeType === 1) {
      var attributes = [];
      for (var i = 0; i < node.attributes.length; ++i) {
        attributes.push([node.attributes[i].name, node.attributes[i].value]);
      }
      var children = [];
      for (var child = node.firstChild; child; child = child.nextSibling) {
        var entry = walk(child, depth + 1);
        if (entry) children.push(entry);
      }
      return {t: node.tagName, a: attributes, c: children};
    }
    if (node.nodeType === 3 || node.nodeType === 4) return {x: node.data};
    if (node.nodeType === 8) return {m: node.data};
    return null;
  }
  try {
    var body = document.body;
    return JSON.stringify({body: body ? walk(body, 0) : null});
  } catch (e) {
    return null;
  }
})()
)JS";

std::u16string wide(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}

bool node_from_json(const QJsonObject& object, dom_node& node, int depth) {
  if (depth > 400) return false;
  if (object.contains(QLatin1String("x"))) {
    node.type = dom_node::kind::text;
    node.data = wide(object.value(QLatin1String("x")).toString());
    return true;
  }
  if (object.contains(QLatin1String("m"))) {
    node.type = dom_node::kind::comment;
    node.data = wide(object.value(QLatin1String("m")).toString());
    return true;
  }
  if (!object.value(QLatin1String("t")).isString()) return false;
  node.type = dom_node::kind::element;
  node.name = wide(object.value(QLatin1String("t")).toString());
  for (const QJsonValue& pair : object.value(QLatin1String("a")).toArray()) {
    const QJsonArray entry = pair.toArray();
    node.attributes.emplace_back(wide(entry.at(0).toString()), wide(entry.at(1).toString()));
  }
  const QJsonArray children = object.value(QLatin1String("c")).toArray();
  node.children.reserve(static_cast<std::size_t>(children.size()));
  for (const QJsonValue& child : children) {
    dom_node& added = node.children.emplace_back();
    if (!node_from_json(child.toObject(), added, depth + 1)) return false;
  }
  return true;
}

// Set while a request waits: a second request arriving from the events run meanwhile
// gets no answer instead of nesting another wait.
bool request_waiting = false;

}  // namespace

std::shared_ptr<const dom_snapshot> snapshot_from_json(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !parsed.isObject()) return nullptr;
  auto snapshot = std::make_shared<dom_snapshot>();
  const QJsonValue body = parsed.object().value(QLatin1String("body"));
  if (body.isObject()) {
    dom_node node;
    if (!node_from_json(body.toObject(), node, 0)) return nullptr;
    snapshot->body = std::move(node);
  } else if (!body.isNull()) {
    return nullptr;
  }
  return snapshot;
}

document_window::document_window(QWebEngineView* view) : QWidget(view), view_(view) {
  setObjectName(QLatin1String(document_window_class));
  setAttribute(Qt::WA_DontShowOnScreen);
  hide();
}

document_window* document_window::ensure_for(QWebEngineView* view) {
  if (view == nullptr) return nullptr;
  auto* existing = view->findChild<document_window*>(QString(), Qt::FindDirectChildrenOnly);
  return existing != nullptr ? existing : new document_window(view);
}

std::shared_ptr<const dom_snapshot> document_window::take_snapshot(int timeout_ms) {
  if (request_waiting || view_.isNull() || view_->page() == nullptr || timeout_ms <= 0) {
    return nullptr;
  }

  // Shared with the engine's callback, which may arrive after the wait has given up.
  struct pending_answer {
    bool arrived = false;
    QString json;
    QEventLoop* loop = nullptr;
  };
  auto answer = std::make_shared<pending_answer>();

  request_waiting = true;
  QEventLoop loop;
  answer->loop = &loop;
  view_->page()->runJavaScript(QString::fromLatin1(snapshot_script),
                               QWebEngineScript::ApplicationWorld, [answer](const QVariant& v) {
                                 answer->arrived = true;
                                 answer->json = v.toString();
                                 if (answer->loop != nullptr) answer->loop->quit();
                               });
  if (!answer->arrived) {
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait early
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeout_ms);
    loop.exec();
  }
  answer->loop = nullptr;
  request_waiting = false;

  if (!answer->arrived || answer->json.isEmpty()) return nullptr;
  return snapshot_from_json(answer->json.toUtf8());
}

}  // namespace talmeric
