// The window program under test control (talmeric-probe in its watch mode) as a child
// process, seen through the lines it prints: what the controls show, the windows it
// shows, the answers to pings.
#pragma once

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace talmeric::testing {

class probe_process {
 public:
  probe_process() {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read_output(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { errors_ += process_.readAllStandardError().toStdString(); });
  }
  ~probe_process() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  probe_process(const probe_process&) = delete;
  probe_process& operator=(const probe_process&) = delete;

  bool start(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    // The child ends with this test program, however that ends.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(program, arguments);
    return process_.waitForStarted(10000);
  }

  bool running() const { return process_.state() == QProcess::Running; }
  void send(const std::string& line) { process_.write((line + "\n").c_str()); }

  // What the control shows in the last watch line; nullopt before the first line.
  std::optional<std::string> shown_text(const std::string& name) const {
    const std::string field = "\t" + name + "[shown]=";
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
      if (line->rfind("captions\t", 0) != 0) continue;
      const std::size_t at = line->find(field);
      if (at == std::string::npos) return std::nullopt;
      const std::size_t begin = at + field.size();
      return line->substr(begin, line->find('\t', begin) - begin);
    }
    return std::nullopt;
  }

  // The class of every window shown so far, in order.
  std::vector<std::string> shown_windows() const {
    std::vector<std::string> windows;
    for (const std::string& line : lines_) {
      if (line.rfind("window\t", 0) != 0) continue;
      windows.push_back(line.substr(7, line.find('\t', 7) - 7));
    }
    return windows;
  }

  // The time from a ping to its pong, in ms; nullopt when none came within timeout_ms.
  std::optional<qint64> ping(int timeout_ms) {
    const std::size_t pongs_before = pongs_;
    QElapsedTimer elapsed;
    elapsed.start();
    send("ping");
    if (!wait_until([&] { return pongs_ > pongs_before || !running(); }, timeout_ms) ||
        pongs_ == pongs_before) {
      return std::nullopt;
    }
    return elapsed.elapsed();
  }

  // Closes the window; the time until the process ended with exit code 0, or nullopt
  // when it did not within timeout_ms (it is killed then) or ended otherwise.
  std::optional<qint64> close(int timeout_ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    send("close");
    const bool ended = wait_until([this] { return !running(); }, timeout_ms);
    const qint64 took = elapsed.elapsed();
    if (!ended) {
      process_.kill();
      process_.waitForFinished(5000);
      return std::nullopt;
    }
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
      return std::nullopt;
    }
    return took;
  }

  const std::string& errors() const { return errors_; }
  std::string last_lines() const {
    std::string out;
    const std::size_t from = lines_.size() > 3 ? lines_.size() - 3 : 0;
    for (std::size_t k = from; k < lines_.size(); ++k) out += lines_[k].substr(0, 300) + "\n";
    return out;
  }

 private:
  void read_output() {
    partial_ += process_.readAllStandardOutput().toStdString();
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      std::string line = partial_.substr(0, end);
      partial_.erase(0, end + 1);
      if (line == "pong") {
        ++pongs_;
      } else {
        lines_.push_back(std::move(line));
      }
    }
  }

  QProcess process_;
  std::string partial_;
  std::vector<std::string> lines_;
  std::size_t pongs_ = 0;
  std::string errors_;
};

}  // namespace talmeric::testing
