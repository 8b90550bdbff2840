// The browser control's document window: a small hidden child of the QWebEngineView,
// of window class "Internet Explorer_Server", created the first time the view's
// children are listed. Asked for its document, it has the engine take a snapshot of the
// page's body and waits for it within a time limit, letting the UI thread's events run
// meanwhile; the markup of an element is read from the page the same way when it is
// asked for. Both are taken by a walker that each document of the view's page gets once,
// in the engine's isolated world (out of the page scripts' reach), as it is created; a
// request sends only a short call to it.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/linux/windows/dom_snapshot.h"

class QEventLoop;
class QJsonArray;
class QWebEngineView;

namespace talmeric {

inline constexpr const char* document_window_class = "Internet Explorer_Server";

class document_window final : public QWidget {
  Q_OBJECT

 public:
  explicit document_window(QWebEngineView* view);

  // The view's document window, creating it when the view has none yet.
  static document_window* ensure_for(QWebEngineView* view);

  // A snapshot of the page's body, walked up to goal (dom_snapshot.h), or nullptr when
  // the engine gave none within
  // timeout_ms (renderer busy or gone, script failure, window closed meanwhile), at once
  // when the engine has not yet answered the previous request or another request is
  // already waiting on this thread. While the renderer answers slowly (a large page
  // being laid out), the last snapshot, when recent, stands in for an answer that has not
  // come within a few milliseconds (see slow_renderer_wait_ms). Its elements' markup is read
  // later, each within the same limit, while the page still shows the same document and
  // no later snapshot has been taken. While the page's elements are unchanged since the
  // last snapshot, the page is not walked again: the new snapshot holds the last one's.
  //
  // The markup of the element read last comes with the snapshot itself, read as the page
  // answers it: a page read the same way every second costs one request a second, not two.
  std::shared_ptr<const dom_snapshot> take_snapshot(int timeout_ms, const dom_scan_goal& goal = {});

  // How many requests this window has sent to the page.
  std::uint64_t requests_sent() const { return requests_sent_; }
  // Whether the renderer is taken as slow at the moment.
  bool renderer_slow() const { return renderer_slow_; }

 private:
  std::optional<dom_node> read_subtree(std::uint64_t serial, std::int32_t element, int timeout_ms);
  // Calls the walker's operation in the page, installing the walker first when the
  // document has none and install is set; its answer, or nullopt as run_and_wait.
  std::optional<QString> call_walker(const char* operation, const QJsonArray& arguments,
                                     bool install, int timeout_ms);
  // Runs script in the engine's isolated world; its string result, or nullopt when none
  // came within timeout_ms or another request is waiting.
  std::optional<QString> run_and_wait(const QString& script, int timeout_ms);

  // Shared with the engine's callback, which may arrive after the wait has given up.
  struct pending_answer {
    bool arrived = false;
    QString result;
    QEventLoop* loop = nullptr;
    QElapsedTimer sent;
    QElapsedTimer answered;
    // A snapshot request: what it was sent for, so that an answer that comes after its
    // wait has given up can still serve the next request.
    bool snapshot = false;
    std::uint64_t serial = 0;
    std::shared_ptr<const dom_snapshot> kept;
    std::u16string goal_tag;
  };
  static constexpr qint64 lost_request_ms = 30000;
  // How long a snapshot answer that came after its wait had given up serves the next
  // request in place of a new one: a little over one tick of the count.
  static constexpr qint64 late_answer_ms = 1500;
  // A renderer is taken as slow once a request got no answer within its wait or took
  // slow_answer_ms or more, and as quick again once one took less than quick_answer_ms.
  // While it is slow, a request waits at most slow_renderer_wait_ms when the snapshot
  // served last came from an answer at most stand_in_ms old: that snapshot stands in when
  // no answer comes by then, and the request's own answer serves the next one.
  static constexpr qint64 slow_answer_ms = 250;
  static constexpr qint64 quick_answer_ms = 100;
  static constexpr int slow_renderer_wait_ms = 30;
  static constexpr qint64 stand_in_ms = 2500;

  // Drops what was asked of and answered by the document before (a load has started, or
  // the renderer has ended).
  void forget_document();
  // Notes how long request took to be answered (or that it was not answered in its wait).
  void note_answer_time(const pending_answer& request);

  // The snapshot built from a snapshot request's answer (json), or nullptr.
  std::shared_ptr<const dom_snapshot> snapshot_from_request(const pending_answer& request,
                                                            const QString& json, int timeout_ms);

  QPointer<QWebEngineView> view_;
  // The serial of the newest request, and that of the snapshot served last (served_): only
  // its elements' markup can be read.
  std::uint64_t next_serial_ = 0;
  std::uint64_t last_serial_ = 0;
  // The snapshot served last (from an answer, not a stand-in), what it was asked for and
  // when the page answered it; whether the renderer answers slowly.
  std::shared_ptr<const dom_snapshot> served_;
  std::u16string served_goal_tag_;
  QElapsedTimer served_answered_;
  bool renderer_slow_ = false;
  // The last snapshot built from a full answer (its markup reader unset), and the serial
  // of the last snapshot answered since: the page answers "the same" for it while its
  // elements have not changed.
  std::shared_ptr<const dom_snapshot> kept_answer_;
  std::uint64_t kept_serial_ = 0;
  // The last request sent to the engine, and the snapshot request about to be sent.
  std::shared_ptr<pending_answer> in_flight_;
  std::shared_ptr<pending_answer> next_request_;
  std::uint64_t requests_sent_ = 0;
  // The element whose markup was read last (-1: the body): read ahead with the next
  // snapshot.
  static constexpr std::int32_t no_read_ahead = -2;
  std::int32_t read_ahead_ = no_read_ahead;
};

// Builds the snapshot from the engine's JSON answer to a walk towards a goal of tag
// goal_tag; nullptr when it does not parse.
std::shared_ptr<dom_snapshot> snapshot_from_json(const QByteArray& json,
                                                 const std::u16string& goal_tag = {});
// Builds a subtree from the engine's JSON answer; nullopt when it does not parse.
std::optional<dom_node> subtree_from_json(const QByteArray& json);

}  // namespace talmeric
