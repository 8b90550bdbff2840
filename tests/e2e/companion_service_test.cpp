// The whole system from outside, every part real: talmeric-service on a free loopback
// port with a fresh database, and two copies of the window program (talmeric-probe in its
// watch mode: the program's own code, start-up box answered, its controls printed as
// lines) pointed at it through the settings' environment variables.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <charconv>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/spawned_servers.h"

namespace talmeric {
namespace {

// 时钟2 reloads the presence page every 10 s and 时钟1 reads it every second: a change
// at the service shows within one reload and a few ticks.
constexpr int REFRESH_BOUND_MS = 10000 + 5000;
// Start-up of a program with its web engine, up to the use counts.
constexpr int START_UP_BOUND_MS = 30000;
// The service waits up to 5 s for an idle keep-alive connection before it ends.
constexpr int SERVICE_STOP_BOUND_MS = 10000;
// A standard benchmark run (one, two, four threads) on a loaded two-core machine.
constexpr int BENCHMARK_BOUND_MS = 90000;
constexpr int EXIT_BOUND_MS = 15000;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "talmeric_e2e_companion_service";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

using testing::wait_until;

std::optional<int> parse_int(const std::string& digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A child process whose standard output is read line by line as the events come in.
class child_process {
 public:
  child_process() {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read_output(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { errors_ += process_.readAllStandardError().toStdString(); });
  }
  // A child still running is asked to end (end of its input, SIGTERM), then killed.
  ~child_process() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  bool start(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    // The child ends with this test program, however that ends.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start(program, arguments);
    return process_.waitForStarted(10000);
  }

  bool running() const { return process_.state() == QProcess::Running; }
  void send(const std::string& line) { process_.write((line + "\n").c_str()); }

  // SIGTERM, then SIGKILL when it has not ended within timeout_ms. True when it ended
  // on its own with exit code 0.
  bool terminate(int timeout_ms) {
    process_.terminate();
    return finished_cleanly(timeout_ms);
  }
  // Waits for the end; true when it ended with exit code 0 in time (else it is killed).
  bool finished_cleanly(int timeout_ms) {
    const bool ended = wait_until([this] { return !running(); }, timeout_ms);
    if (!ended) {
      process_.kill();
      process_.waitForFinished(5000);
      return false;
    }
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }

  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& errors() const { return errors_; }

 private:
  void read_output() {
    partial_ += process_.readAllStandardOutput().toStdString();
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
  }

  QProcess process_;
  std::string partial_;
  std::vector<std::string> lines_;
  std::string errors_;
};

// The controls the programs are watched through, in the order of the watch line.
const QStringList WATCHED = {"标签32", "标签33", "标签34", "标签30", "按钮1", "按钮2",
                             "标签21", "标签20", "标签19", "标签29", "标签13"};

// One copy of the window program, seen through its watch lines.
class program {
 public:
  bool start(const QProcessEnvironment& environment) {
    QStringList arguments = WATCHED;
    arguments.prepend("watch");
    return process_.start(QString::fromUtf8(TALMERIC_PROBE_PATH), arguments, environment);
  }

  // The last watch line, or empty.
  std::string last_line() const {
    const auto& lines = process_.lines();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (line->rfind("captions\t", 0) == 0) return *line;
    }
    return {};
  }
  std::size_t line_count() const { return process_.lines().size(); }
  void send(const std::string& command) { process_.send(command); }

  // What the control shows now (the last watch line), or nothing before the first line.
  struct shown_control {
    bool shown = false;
    std::string text;
  };
  std::optional<shown_control> control(const std::string& name) const {
    const std::string line = last_line();
    for (const std::string_view mark : {"[shown]=", "[hidden]="}) {
      const std::string field = "\t" + name + std::string(mark);
      const std::size_t at = line.find(field);
      if (at == std::string::npos) continue;
      const std::size_t begin = at + field.size();
      const std::size_t end = line.find('\t', begin);
      return shown_control{mark == "[shown]=", line.substr(begin, end - begin)};
    }
    return std::nullopt;
  }
  std::string text(const std::string& name) const {
    const auto c = control(name);
    return c ? c->text : std::string();
  }
  bool shown(const std::string& name) const {
    const auto c = control(name);
    return c && c->shown;
  }

  child_process& process() { return process_; }

 private:
  child_process process_;
};

class CompanionService : public ::testing::Test {
 protected:
  void SetUp() override { application(); }

  // Starts the service on a port it picks itself and reads that port from its first line.
  bool start_service() {
    if (folder_.path().empty()) return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!service_.start(QString::fromUtf8(TALMERIC_SERVICE_PATH),
                        {"--address", "127.0.0.1", "--port", "0", "--database",
                         QString::fromStdString(folder_.file("service.sqlite3"))},
                        environment)) {
      return false;
    }
    static const QRegularExpression listening("listening on http://127\\.0\\.0\\.1:(\\d+)/");
    std::optional<int> port;
    wait_until(
        [&] {
          for (const std::string& line : service_.lines()) {
            const auto match = listening.match(QString::fromStdString(line));
            if (match.hasMatch()) port = match.captured(1).toInt();
          }
          return port.has_value() || !service_.running();
        },
        10000);
    if (!port) return false;
    service_address_ = "127.0.0.1:" + std::to_string(*port);
    return true;
  }

  QProcessEnvironment program_environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TALMERIC_HIT_COUNTER_HOST", QString::fromStdString(service_address_));
    environment.insert("TALMERIC_PRESENCE_PAGE_ADDRESS",
                       QString::fromStdString("http://" + service_address_ + "/online.htm"));
    environment.insert("NUMBER_OF_PROCESSORS", "2");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return environment;
  }

  // Both programs' last lines and the service's log, for failure messages.
  std::string state() const {
    return "\n first:  " + first_.last_line() + "\n second: " + second_.last_line() +
           "\n service log: " + service_.errors();
  }

  static void expect_no_sanitizer_report(const child_process& process) {
    EXPECT_EQ(process.errors().find("Sanitizer"), std::string::npos) << process.errors();
    EXPECT_EQ(process.errors().find("runtime error"), std::string::npos) << process.errors();
  }

  testing::temporary_folder folder_;
  child_process service_;
  std::string service_address_;
  program first_;
  program second_;
};

TEST_F(CompanionService, TwoProgramsCountTheirUsesSeeEachOtherOutliveTheServiceAndRunABenchmark) {
  ASSERT_TRUE(start_service()) << "talmeric-service did not start: " << service_.errors();

  // Use counts: the first start is the first use, the second start the second.
  ASSERT_TRUE(first_.start(program_environment()));
  ASSERT_TRUE(wait_until([&] { return !first_.text("标签33").empty(); }, START_UP_BOUND_MS))
      << "the first program's use counts did not come" << state();
  EXPECT_EQ(first_.text("标签32"), "今日已使用[1次]");
  EXPECT_EQ(first_.text("标签33"), "一共已使用[1次]");
  EXPECT_EQ(first_.text("标签30"), "2");

  ASSERT_TRUE(second_.start(program_environment()));
  ASSERT_TRUE(wait_until([&] { return !second_.text("标签33").empty(); }, START_UP_BOUND_MS))
      << "the second program's use counts did not come" << state();
  EXPECT_EQ(second_.text("标签32"), "今日已使用[2次]");
  EXPECT_EQ(second_.text("标签33"), "一共已使用[2次]");

  // Online count: both programs' browsers are seen by the service.
  EXPECT_TRUE(
      wait_until([&] { return first_.text("标签34") == "2" && second_.text("标签34") == "2"; },
                 REFRESH_BOUND_MS))
      << "the online count did not reach 2 in both programs" << state();

  // The service goes away: the programs keep running, the online count goes blank.
  ASSERT_TRUE(service_.terminate(SERVICE_STOP_BOUND_MS))
      << "talmeric-service did not stop cleanly on SIGTERM" << state();
  const std::size_t first_lines = first_.line_count();
  const std::size_t second_lines = second_.line_count();
  EXPECT_TRUE(
      wait_until([&] { return first_.text("标签34").empty() && second_.text("标签34").empty(); },
                 REFRESH_BOUND_MS))
      << "the online count did not go blank after the service stopped" << state();
  EXPECT_TRUE(first_.process().running());
  EXPECT_TRUE(second_.process().running());
  EXPECT_GT(first_.line_count(), first_lines) << "the first program stopped answering";
  EXPECT_GT(second_.line_count(), second_lines) << "the second program stopped answering";

  // A full benchmark run, standard variant, in the first program.
  first_.send("click 按钮1");
  ASSERT_TRUE(wait_until([&] { return !first_.shown("按钮1") && first_.shown("按钮2"); }, 5000))
      << "the click on 按钮1 did not start a run" << state();
  ASSERT_TRUE(wait_until([&] { return first_.shown("按钮1") && !first_.shown("按钮2"); },
                         BENCHMARK_BOUND_MS))
      << "the benchmark run did not end" << state();
  const std::optional<int> single = parse_int(first_.text("标签21"));
  const std::optional<int> dual = parse_int(first_.text("标签20"));
  const std::optional<int> quad = parse_int(first_.text("标签19"));
  const std::optional<int> eight = parse_int(first_.text("标签29"));
  const std::optional<int> final_score = parse_int(first_.text("标签13"));
  ASSERT_TRUE(single && dual && quad && eight && final_score) << state();
  EXPECT_GT(*single, 0);
  EXPECT_GT(*dual, 0);
  EXPECT_GT(*quad, 0);
  EXPECT_EQ(*eight, 0) << "no eight-thread phase where the processor count reads 2";
  EXPECT_EQ(*final_score, *single + *dual + *quad + *eight) << state();

  // Both close as the user closes them: exit code 0, nothing reported by a sanitizer.
  first_.send("close");
  second_.send("close");
  EXPECT_TRUE(first_.process().finished_cleanly(EXIT_BOUND_MS));
  EXPECT_TRUE(second_.process().finished_cleanly(EXIT_BOUND_MS));
  expect_no_sanitizer_report(first_.process());
  expect_no_sanitizer_report(second_.process());
  expect_no_sanitizer_report(service_);
}

}  // namespace
}  // namespace talmeric
