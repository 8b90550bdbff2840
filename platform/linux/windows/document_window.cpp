#include "platform/linux/windows/document_window.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace talmeric {

namespace {

// The walker runs in the engine's application world, out of reach of the page's own
// scripts. It is installed once per document: as the document is created (a script of
// the page, see walker_script()), or by the first request that finds it missing. Each
// request then sends a short call only, so the engine compiles a few dozen characters a
// second rather than the walker itself.
//
// snapshot(serial, lastSerial, ahead, goalTag, goalName, goalPosition): the body's elements
// in document order, every one of them, until the end of the body, the element or
// character bound, or the goal: the first element of goalTag whose class, id or title is
// goalName, or else the goalPosition-th element of goalTag (no goal when goalTag is
// empty). It answers what it walked, which is always the start of the body's elements:
// JSON {b: true, g: [tag names], t: [tag index per element], d: [depth per element],
// n: [[element, class, id, title, name]...] for the elements that have any}, and, when it
// stopped before the body's last element, e: [the body's element count, goalTag's element
// count], counted by the engine without walking the rest ({b: false} while there is no
// body). It keeps the elements for the markup reads.
//
// What it answers changes only when an element is added or removed, or a class, id,
// title or name attribute changes: an observer of the document marks the kept elements
// stale then (and stops observing until the next walk). While they are not stale, asking
// again with the serial of the last answer and the same goal answers {s: true}: the same
// as before. A page that does not change its elements thus costs one walk per load, not
// one per request. Either answer also holds, when there is a body, the markup of element
// ahead as subtree answers it (i: ahead, r: the markup or null); ahead below -1 asks for
// none.
//
// subtree(serial, index): the markup of one element of the last snapshot (-1 for the
// body), within the markup bounds: elements {t: tag, a: [[name, value]...], c:
// [children]}, texts {x: data}, comments {m: data}. Past a bound the markup ends there, as
// if the page ended there. Null when the snapshot is not the page's last one.
const char* const walker_source = R"JS(
(function (elementLimit, charLimit, markupElementLimit, markupCharLimit, markupDepthLimit) {
  if (window.__talmericWalker) return;
  var last = null;

  // The snapshot's answer, with the markup of element ahead (-1: the body; less: none)
  // read at once when there is a body: {..., i: ahead, r: subtree or null}.
  function snapshot(serial, lastSerial, ahead, goalTag, goalName, goalPosition) {
    var goal = goalTag ? {tag: String(goalTag).toUpperCase(), name: String(goalName),
                          position: goalPosition, key: goalTag + '\n' + goalName + '\n' +
                          goalPosition} : {tag: '', name: '', position: 0, key: ''};
    var answer = walkBody(serial, lastSerial, goal);
    if (last && ahead >= -1) {
      answer.i = ahead;
      answer.r = subtreeOf(last, ahead);
      if (answer.r === undefined) answer.r = null;
    }
    return JSON.stringify(answer);
  }

  function walkBody(serial, lastSerial, goal) {
    var kept = last;
    if (kept && !kept.stale) kept.note(kept.observer.takeRecords());
    if (kept && !kept.stale && kept.serial === lastSerial && kept.document === document &&
        kept.body === document.body && kept.goal === goal.key) {
      kept.serial = serial;
      return {s: true};
    }
    if (kept && kept.observer) kept.observer.disconnect();
    last = null;
    var body = document.body;
    if (!body) return {b: false};
    var elements = [], depths = [], tags = [], tagNames = [], tagIndex = new Map(), names = [];
    var chars = charLimit, goalCount = 0, found = false, complete = false;
    var node = body.firstElementChild, depth = 1;
    while (!found) {
      if (!node) {
        complete = true;
        break;
      }
      if (elements.length >= elementLimit) break;
      var tag = node.tagName, cls = '', id = '', title = '', name = '';
      if (node.hasAttributes()) {
        cls = node.getAttribute('class') || '';
        id = node.getAttribute('id') || '';
        title = node.getAttribute('title') || '';
        name = node.getAttribute('name') || '';
      }
      var cost = tag.length + cls.length + id.length + title.length + name.length;
      if (cost > chars) break;
      chars -= cost;
      var code = tagIndex.get(tag);
      if (code === undefined) {
        code = tagNames.length;
        tagIndex.set(tag, code);
        tagNames.push(tag);
      }
      if (cls || id || title || name) names.push([elements.length, cls, id, title, name]);
      elements.push(node);
      depths.push(depth);
      tags.push(code);
      if (goal.tag && tag.toUpperCase() === goal.tag) {
        ++goalCount;
        found = cls === goal.name || id === goal.name || title === goal.name ||
                goalCount === goal.position;
      }
      // The next element in document order.
      if (node.firstElementChild) {
        node = node.firstElementChild;
        ++depth;
        continue;
      }
      while (node && depth > 0 && !node.nextElementSibling) {
        node = node.parentElement;
        --depth;
      }
      node = node && depth > 0 ? node.nextElementSibling : null;
    }
    // Stopped on the goal: node is the element after it, if any.
    if (found) complete = !node;
    var made = {serial: serial, document: document, body: body, elements: elements,
                depths: depths, goal: goal.key, stale: false, observer: null, note: null};
    // Text coming and going changes no element; everything else the observer reports does.
    made.note = function (records) {
      for (var r = 0; r < records.length && !made.stale; ++r) {
        var record = records[r];
        if (record.type !== 'childList') {
          made.stale = true;
          break;
        }
        var lists = [record.addedNodes, record.removedNodes];
        for (var l = 0; l < 2 && !made.stale; ++l) {
          for (var k = 0; k < lists[l].length; ++k) {
            if (lists[l][k].nodeType === 1) {
              made.stale = true;
              break;
            }
          }
        }
      }
      if (made.stale) made.observer.disconnect();
    };
    made.observer = new MutationObserver(made.note);
    made.observer.observe(document, {childList: true, subtree: true, attributes: true,
                                     attributeFilter: ['class', 'id', 'title', 'name']});
    last = made;
    var answer = {b: true, g: tagNames, t: tags, d: depths, n: names};
    if (!complete) {
      answer.e = [body.getElementsByTagName('*').length,
                  goal.tag ? body.getElementsByTagName(goal.tag).length : 0];
    }
    return answer;
  }

  function subtree(serial, index) {
    var made = last;
    if (!made || made.serial !== serial) return null;
    var tree = subtreeOf(made, index);
    return tree === undefined ? null : JSON.stringify(tree);
  }

  // The markup of one element of made; undefined when there is no such element.
  function subtreeOf(made, index) {
    var root = index < 0 ? made.body : made.elements[index];
    if (!root) return undefined;
    var elements = markupElementLimit, chars = markupCharLimit, full = false;
    function walk(node, depth) {
      if (node.nodeType === 1) {
        var tag = node.tagName;
        if (depth > markupDepthLimit || elements <= 0 || tag.length > chars) {
          full = true;
          return null;
        }
        --elements;
        chars -= tag.length;
        var attributes = [];
        for (var i = 0; i < node.attributes.length; ++i) {
          var a = node.attributes[i];
          if (a.name.length + a.value.length > chars) {
            full = true;
            break;
          }
          chars -= a.name.length + a.value.length;
          attributes.push([a.name, a.value]);
        }
        var children = [];
        for (var child = node.firstChild; child && !full; child = child.nextSibling) {
          var entry = walk(child, depth + 1);
          if (entry) children.push(entry);
        }
        return {t: tag, a: attributes, c: children};
      }
      if (node.nodeType !== 3 && node.nodeType !== 4 && node.nodeType !== 8) return null;
      var data = node.data;
      if (data.length > chars) {
        data = data.substring(0, chars);
        var code = data.charCodeAt(data.length - 1);
        if (code >= 0xD800 && code <= 0xDBFF) data = data.substring(0, data.length - 1);
        full = true;
      }
      chars -= data.length;
      return node.nodeType === 8 ? {m: data} : {x: data};
    }
    return walk(root, 0);
  }

  // Leaving the document lets its elements go at once, not with this world's window.
  window.addEventListener('pagehide', function () {
    if (last) last.observer.disconnect();
    last = null;
  });
  Object.defineProperty(window, '__talmericWalker', {
    value: Object.freeze({snapshot: snapshot, subtree: subtree})
  });
})(%1, %2, %3, %4, %5);
)JS";

constexpr char walker_script_name[] = "talmeric-walker";

// The answer of a call that finds no walker in the document.
constexpr char16_t walker_missing[] = u"-";

const QString& walker_installer() {
  static const QString installer = QString::fromLatin1(walker_source)
                                       .arg(snapshot_element_limit)
                                       .arg(snapshot_char_limit)
                                       .arg(markup_element_limit)
                                       .arg(markup_char_limit)
                                       .arg(markup_depth_limit);
  return installer;
}

// The short call of one request: the walker's answer, or walker_missing. The arguments
// go as a JSON array, so texts reach the page as they are.
QString walker_call(const char* operation, const QJsonArray& arguments) {
  return QStringLiteral(
             "(function (w, a) { return w ? w.%1.apply(null, a) : '-'; })"
             "(window.__talmericWalker, %2)")
      .arg(QLatin1String(operation),
           QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
}

std::u16string wide(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}

bool node_from_json(const QJsonObject& object, dom_node& node, int depth) {
  if (depth > markup_depth_limit + 1) return false;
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

// The snapshot a parsed answer describes; nullptr when it does not hold together.
std::shared_ptr<dom_snapshot> snapshot_from_answer(const QJsonObject& answer,
                                                   const std::u16string& goal_tag) {
  if (!answer.value(QLatin1String("b")).isBool()) return nullptr;
  auto snapshot = std::make_shared<dom_snapshot>();
  snapshot->has_body = answer.value(QLatin1String("b")).toBool();
  if (!snapshot->has_body) return snapshot;

  for (const QJsonValue& name : answer.value(QLatin1String("g")).toArray()) {
    snapshot->tag_names.push_back(wide(name.toString()));
  }
  const QJsonArray tags = answer.value(QLatin1String("t")).toArray();
  const QJsonArray depths = answer.value(QLatin1String("d")).toArray();
  if (tags.size() != depths.size() || tags.size() > snapshot_element_limit) return nullptr;
  snapshot->tags.reserve(static_cast<std::size_t>(tags.size()));
  snapshot->depths.reserve(static_cast<std::size_t>(depths.size()));
  double previous_depth = 0;
  for (qsizetype k = 0; k < tags.size(); ++k) {
    const int tag = tags.at(k).toInt(-1);
    const double depth = depths.at(k).toDouble(-1);
    // Document order: each element lies at most one level below the one before it.
    if (tag < 0 || tag >= static_cast<int>(snapshot->tag_names.size()) || depth < 1 ||
        depth != std::floor(depth) || depth > previous_depth + 1) {
      return nullptr;
    }
    snapshot->tags.push_back(static_cast<std::uint32_t>(tag));
    snapshot->depths.push_back(static_cast<std::uint32_t>(depth));
    previous_depth = depth;
  }
  // Ended before the body's last element: the page's counts of what lies beyond.
  if (answer.contains(QLatin1String("e"))) {
    const QJsonArray counts = answer.value(QLatin1String("e")).toArray();
    const double elements = counts.at(0).toDouble(-1);
    const double counted = counts.at(1).toDouble(-1);
    if (elements < static_cast<double>(tags.size()) || elements > INT32_MAX || counted < 0 ||
        counted > elements) {
      return nullptr;
    }
    // The page's count of the goal's tag takes in the elements of that tag walked already;
    // a count below them (the engine matches some names by case, these are compared
    // without it) is raised to them, so that the tag's collection never reads shorter
    // than what it holds.
    const auto is_goal_tag = [&goal_tag](const std::u16string& name) {
      const auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
      };
      return name.size() == goal_tag.size() &&
             std::equal(name.begin(), name.end(), goal_tag.begin(),
                        [&upper](char16_t a, char16_t b) { return upper(a) == upper(b); });
    };
    double walked_of_goal = 0;
    for (const std::uint32_t tag : snapshot->tags) {
      walked_of_goal += !goal_tag.empty() && is_goal_tag(snapshot->tag_names[tag]) ? 1 : 0;
    }
    snapshot->complete = false;
    snapshot->body_elements = static_cast<std::int32_t>(elements);
    snapshot->counted_tag = goal_tag;
    snapshot->counted_tag_elements = static_cast<std::int32_t>(std::max(counted, walked_of_goal));
  }
  std::int32_t previous_element = -1;
  for (const QJsonValue& value : answer.value(QLatin1String("n")).toArray()) {
    const QJsonArray entry = value.toArray();
    const int element = entry.at(0).toInt(-1);
    if (element <= previous_element || element >= static_cast<int>(tags.size())) return nullptr;
    snapshot->names.push_back({element, wide(entry.at(1).toString()), wide(entry.at(2).toString()),
                               wide(entry.at(3).toString()), wide(entry.at(4).toString())});
    previous_element = element;
  }
  return snapshot;
}

}  // namespace

std::shared_ptr<dom_snapshot> snapshot_from_json(const QByteArray& json,
                                                 const std::u16string& goal_tag) {
  QJsonParseError error{};
  const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !parsed.isObject()) return nullptr;
  return snapshot_from_answer(parsed.object(), goal_tag);
}

std::optional<dom_node> subtree_from_json(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !parsed.isObject()) return std::nullopt;
  dom_node node;
  if (!node_from_json(parsed.object(), node, 0) || node.type != dom_node::kind::element) {
    return std::nullopt;
  }
  return node;
}

document_window::document_window(QWebEngineView* view) : QWidget(view), view_(view) {
  setObjectName(QLatin1String(document_window_class));
  setAttribute(Qt::WA_DontShowOnScreen);
  hide();
  // Every document the page creates from now on has the walker from its start.
  if (QWebEnginePage* page = view->page();
      page != nullptr && page->scripts().find(QLatin1String(walker_script_name)).isEmpty()) {
    QWebEngineScript script;
    script.setName(QLatin1String(walker_script_name));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(walker_installer());
    page->scripts().insert(script);
  }
  // A new document may never answer what was asked of the one before it, nor a renderer
  // that has ended (crashed, out of memory, killed): the next load starts a new one.
  connect(view, &QWebEngineView::loadStarted, this, [this] { forget_document(); });
  connect(view, &QWebEngineView::renderProcessTerminated, this, [this] {
    if (in_flight_ != nullptr && in_flight_->loop != nullptr) in_flight_->loop->quit();
    forget_document();
  });
}

document_window* document_window::ensure_for(QWebEngineView* view) {
  if (view == nullptr) return nullptr;
  auto* existing = view->findChild<document_window*>(QString(), Qt::FindDirectChildrenOnly);
  return existing != nullptr ? existing : new document_window(view);
}

std::optional<QString> document_window::run_and_wait(const QString& script, int timeout_ms) {
  if (request_waiting || view_.isNull() || view_->page() == nullptr || timeout_ms <= 0) {
    return std::nullopt;
  }
  // A renderer that has not answered the last request yet is busy (loading a large page,
  // running a long script): no answer at once, as for a hung window, rather than piling
  // more work onto it. A request unanswered for long, or asked of the document before
  // the one loading now, is taken as lost.
  if (in_flight_ != nullptr && !in_flight_->arrived &&
      !in_flight_->sent.hasExpired(lost_request_ms)) {
    return std::nullopt;
  }

  // A snapshot request comes prepared with what it is sent for; the markup reads and the
  // walker's installation come bare.
  std::shared_ptr<pending_answer> answer =
      next_request_ != nullptr ? std::move(next_request_) : std::make_shared<pending_answer>();
  in_flight_ = answer;
  ++requests_sent_;
  answer->sent.start();

  request_waiting = true;
  QEventLoop loop;
  answer->loop = &loop;
  view_->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [answer](const QVariant& v) {
                                 answer->arrived = true;
                                 answer->answered.start();
                                 answer->result = v.toString();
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

  if (!answer->arrived || answer->result.isEmpty()) return std::nullopt;
  return std::move(answer->result);
}

std::optional<QString> document_window::call_walker(const char* operation,
                                                    const QJsonArray& arguments, bool install,
                                                    int timeout_ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  const QString call = walker_call(operation, arguments);
  std::optional<QString> answer = run_and_wait(call, timeout_ms);
  if (!answer.has_value() || *answer != QStringView(walker_missing)) return answer;
  if (!install) return std::nullopt;
  // A document created before the page had the walker among its scripts.
  answer =
      run_and_wait(walker_installer() + call,
                   timeout_ms - static_cast<int>(std::min<qint64>(elapsed.elapsed(), timeout_ms)));
  if (answer.has_value() && *answer == QStringView(walker_missing)) return std::nullopt;
  return answer;
}

void document_window::forget_document() {
  in_flight_.reset();
  kept_answer_.reset();
  served_.reset();
  renderer_slow_ = false;
}

void document_window::note_answer_time(const pending_answer& request) {
  if (!request.arrived) {
    renderer_slow_ = true;
    return;
  }
  const qint64 took = request.sent.elapsed() - request.answered.elapsed();
  if (took >= slow_answer_ms) renderer_slow_ = true;
  if (took < quick_answer_ms) renderer_slow_ = false;
}

std::shared_ptr<const dom_snapshot> document_window::take_snapshot(int timeout_ms,
                                                                   const dom_scan_goal& goal) {
  // A renderer too busy to answer within the limit (a large page loading on a loaded
  // machine) may answer soon after: that answer serves this request, and no new request
  // is sent this time.
  if (in_flight_ != nullptr && in_flight_->snapshot && in_flight_->arrived) {
    const std::shared_ptr<pending_answer> late = std::move(in_flight_);
    note_answer_time(*late);
    if (!late->answered.hasExpired(late_answer_ms) && late->goal_tag == goal.tag &&
        !late->result.isEmpty() && late->result != QStringView(walker_missing)) {
      return snapshot_from_request(*late, late->result, timeout_ms);
    }
  }

  // A slow renderer keeps its main thread on a large page for seconds at a time; the
  // tick does not wait on it then, and the count it shows is a tick or two old.
  std::shared_ptr<const dom_snapshot> stand_in;
  if (renderer_slow_ && served_ != nullptr && served_goal_tag_ == goal.tag &&
      !served_answered_.hasExpired(stand_in_ms)) {
    stand_in = served_;
  }

  auto request = std::make_shared<pending_answer>();
  request->snapshot = true;
  request->serial = ++next_serial_;
  request->goal_tag = goal.tag;
  // The page keeps the elements of its last answer; when they are unchanged it answers
  // "the same" for the answer this window kept too.
  // Held for this request: a load that starts while the page answers drops kept_answer_,
  // and an answer of "the same" then still means this one.
  request->kept = kept_answer_;
  const std::uint64_t kept_serial = request->kept != nullptr ? kept_serial_ : 0;
  const QString goal_tag = QString::fromStdU16String(goal.tag);
  next_request_ = request;
  const std::optional<QString> json = call_walker(
      "snapshot",
      QJsonArray{static_cast<qint64>(request->serial), static_cast<qint64>(kept_serial),
                 read_ahead_, goal_tag, QString::fromStdU16String(goal.name), goal.position},
      true, stand_in != nullptr ? std::min(timeout_ms, slow_renderer_wait_ms) : timeout_ms);
  next_request_.reset();
  if (request->sent.isValid()) note_answer_time(*request);
  if (!json.has_value()) return stand_in;
  // Answered in time: nothing is left to serve a later request.
  if (in_flight_ != nullptr && in_flight_->snapshot) in_flight_.reset();
  return snapshot_from_request(*request, *json, timeout_ms);
}

std::shared_ptr<const dom_snapshot> document_window::snapshot_from_request(
    const pending_answer& request, const QString& json, int timeout_ms) {
  const std::uint64_t serial = request.serial;
  const std::shared_ptr<const dom_snapshot>& kept = request.kept;
  QJsonParseError error{};
  const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !parsed.isObject()) return nullptr;
  const QJsonObject answer = parsed.object();
  std::shared_ptr<dom_snapshot> snapshot;
  if (kept != nullptr && answer.value(QLatin1String("s")).toBool()) {
    snapshot = std::make_shared<dom_snapshot>(*kept);
  } else {
    kept_answer_.reset();
    snapshot = snapshot_from_answer(answer, request.goal_tag);
    if (snapshot == nullptr) return nullptr;
    if (snapshot->has_body) kept_answer_ = snapshot;
  }
  kept_serial_ = serial;
  last_serial_ = serial;
  served_ = snapshot;
  served_goal_tag_ = request.goal_tag;
  served_answered_ = request.answered;
  // The markup read ahead, as the page was when it answered.
  std::shared_ptr<const std::pair<std::int32_t, dom_node>> ahead;
  if (answer.contains(QLatin1String("i")) && answer.value(QLatin1String("r")).isObject()) {
    dom_node node;
    if (node_from_json(answer.value(QLatin1String("r")).toObject(), node, 0) &&
        node.type == dom_node::kind::element) {
      ahead = std::make_shared<const std::pair<std::int32_t, dom_node>>(
          answer.value(QLatin1String("i")).toInt(-2), std::move(node));
    }
  }
  snapshot->read_subtree = [window = QPointer<document_window>(this), serial, timeout_ms,
                            ahead](std::int32_t element) -> std::optional<dom_node> {
    if (window.isNull() || serial != window->last_serial_) return std::nullopt;
    window->read_ahead_ = element;
    if (ahead != nullptr && ahead->first == element) return ahead->second;
    return window->read_subtree(serial, element, timeout_ms);
  };
  return snapshot;
}

std::optional<dom_node> document_window::read_subtree(std::uint64_t serial, std::int32_t element,
                                                      int timeout_ms) {
  if (serial != last_serial_) return std::nullopt;
  // A document without the walker is not the one the snapshot was taken of.
  const std::optional<QString> json =
      call_walker("subtree", QJsonArray{static_cast<qint64>(serial), element}, false, timeout_ms);
  if (!json.has_value()) return std::nullopt;
  return subtree_from_json(json->toUtf8());
}

}  // namespace talmeric
