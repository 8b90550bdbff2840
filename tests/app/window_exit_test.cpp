// Closing the window ends the program at once with exit code 0, even while a thread
// keeps writing captions: nothing it touches is destroyed under it.
#include <gtest/gtest.h>

#include <sched.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/loopback_server.h"

namespace {

struct probe_result {
  bool finished = false;
  QProcess::ExitStatus status = QProcess::CrashExit;
  int exit_code = -1;
  QString errors;
};

probe_result run_probe(const QStringList& arguments) {
  QProcess probe;
  probe.setProgram(QString::fromUtf8(TALMERIC_PROBE_PATH));
  probe.setArguments(arguments);
  probe.start();
  probe_result result;
  result.finished = probe.waitForStarted(10000) && probe.waitForFinished(120000);
  if (!result.finished) {
    probe.kill();
    probe.waitForFinished(5000);
  }
  result.status = probe.exitStatus();
  result.exit_code = probe.exitCode();
  result.errors = QString::fromLocal8Bit(probe.readAllStandardError());
  return result;
}

TEST(WindowExit, ClosingWhileAThreadWritesCaptionsExitsZeroAtOnce) {
  for (const char* delay_ms : {"0", "1500"}) {
    SCOPED_TRACE(delay_ms);
    const probe_result result = run_probe({"close-while-writing", delay_ms});
    ASSERT_TRUE(result.finished) << result.errors.toStdString();
    EXPECT_EQ(result.status, QProcess::NormalExit) << result.errors.toStdString();
    EXPECT_EQ(result.exit_code, 0) << result.errors.toStdString();
    EXPECT_FALSE(result.errors.contains("Sanitizer")) << result.errors.toStdString();
    EXPECT_FALSE(result.errors.contains("runtime error")) << result.errors.toStdString();
  }
}

// Reads the watch lines of a running probe until one contains wanted; false when the
// probe ends or the bound passes first.
bool wait_for_line(QProcess& probe, const QString& wanted, int bound_ms) {
  QDeadlineTimer deadline(bound_ms);
  while (!deadline.hasExpired() && probe.state() == QProcess::Running) {
    while (probe.canReadLine()) {
      if (QString::fromUtf8(probe.readLine()).contains(wanted)) return true;
    }
    probe.waitForReadyRead(200);
  }
  return false;
}

// The window is closed in the middle of a benchmark run while the use-count fetch still
// waits for a server that never answers: the program ends at once with exit code 0.
TEST(WindowExit, ClosingDuringARunWithAStalledFetchExitsZeroAtOnce) {
  talmeric::testing::loopback_server silent(talmeric::testing::http_response(""));
  silent.hold_responses();

  QProcess probe;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TALMERIC_HIT_COUNTER_HOST", QString::fromStdString(silent.host()));
  environment.insert("TALMERIC_PRESENCE_PAGE_ADDRESS",
                     QString::fromStdString(silent.url("/online.htm")));
  environment.insert("NUMBER_OF_PROCESSORS", "8");
  probe.setProcessEnvironment(environment);
  probe.setProgram(QString::fromUtf8(TALMERIC_PROBE_PATH));
  probe.setArguments({"watch", "按钮1", "按钮2"});
  probe.start();
  ASSERT_TRUE(probe.waitForStarted(10000));

  ASSERT_TRUE(wait_for_line(probe, "按钮1[shown]", 60000));
  // The fetch of the use counts has reached the server and waits for its answer.
  const auto fetch_waits = [&silent] {
    for (const std::string& request : silent.requests()) {
      if (request.rfind("GET /count/count.asp?", 0) == 0) return true;
    }
    return false;
  };
  QDeadlineTimer fetch_deadline(30000);
  while (!fetch_waits() && !fetch_deadline.hasExpired()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fetch_waits());
  probe.write("click 按钮1\n");
  ASSERT_TRUE(wait_for_line(probe, "按钮2[shown]", 30000));
  probe.write("close\n");

  const bool finished = probe.waitForFinished(60000);
  if (!finished) probe.kill();
  const std::string errors = QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
  ASSERT_TRUE(finished) << errors;
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
  EXPECT_EQ(probe.exitCode(), 0) << errors;
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

// The start-up sequence the program ships, run whole: NUMBER_OF_PROCESSORS is defined
// before the window exists when it is absent (so 标签30 shows the count) and kept as the
// user set it otherwise; the window opens centred; the state is released only after the
// window has been destroyed, and the process still ends with exit code 0.
struct startup_report {
  bool finished = false;
  int exit_code = -1;
  QString shown;  // the "shown ..." line
  QString exit;   // the "exit ..." line
  std::string errors;
};

startup_report run_startup_report(const QProcessEnvironment& environment) {
  QProcess probe;
  probe.setProcessEnvironment(environment);
  probe.setProgram(QString::fromUtf8(TALMERIC_PROBE_PATH));
  probe.setArguments({"startup-report", "now"});
  probe.start();
  startup_report report;
  report.finished = probe.waitForStarted(10000) && probe.waitForFinished(120000);
  if (!report.finished) {
    probe.kill();
    probe.waitForFinished(5000);
  }
  report.exit_code = probe.exitCode();
  for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
    if (line.startsWith("shown ")) report.shown = line;
    if (line.startsWith("exit ")) report.exit = line;
  }
  report.errors = QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
  return report;
}

QString field(const QString& line, const QString& name) {
  for (const QString& part : line.split(' ')) {
    if (part.startsWith(name + "=")) return part.mid(name.size() + 1);
  }
  return {};
}

QRect rect_field(const QString& line, const QString& name) {
  const QStringList v = field(line, name).split(',');
  if (v.size() != 4) return {};
  return QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
}

TEST(StartUpSequence, ProcessorCountCentredWindowAndStateReleasedAfterTheWindow) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  const QString count = QString::number(CPU_COUNT(&usable));

  QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
  base.remove("NUMBER_OF_PROCESSORS");
  base.insert("TALMERIC_HIT_COUNTER_HOST",
              QString::fromStdString("127.0.0.1:" +
                                     std::to_string(talmeric::testing::refused_loopback_port())));
  base.insert("TALMERIC_PRESENCE_PAGE_ADDRESS", "about:blank");
  QProcessEnvironment given = base;
  given.insert("NUMBER_OF_PROCESSORS", "08");

  for (const auto& [environment, shown_count] :
       {std::pair{base, count}, std::pair{given, QString("08")}}) {
    SCOPED_TRACE(shown_count.toStdString());
    const startup_report report = run_startup_report(environment);
    ASSERT_TRUE(report.finished) << report.errors;
    EXPECT_EQ(report.exit_code, 0) << report.errors;
    ASSERT_FALSE(report.shown.isEmpty()) << report.errors;
    EXPECT_EQ(field(report.shown, "processors"), shown_count) << report.shown.toStdString();

    // Centred: the window is placed before its frame is known, with the form's outer
    // size, so the frame's centre may miss the screen's by half the difference.
    const QRect frame = rect_field(report.shown, "frame");
    const QRect form = rect_field(report.shown, "form");
    const QRect screen = rect_field(report.shown, "screen");
    ASSERT_FALSE(screen.isEmpty()) << report.shown.toStdString();
    ASSERT_FALSE(frame.isEmpty()) << report.shown.toStdString();
    const int slack_x = std::abs(form.width() - frame.width()) / 2 + 1;
    const int slack_y = std::abs(form.height() - frame.height()) / 2 + 1;
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), slack_x)
        << report.shown.toStdString();
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), slack_y)
        << report.shown.toStdString();
    // Not left where the form records it (50, 50).
    EXPECT_NE(frame.topLeft(), QPoint(50, 50)) << report.shown.toStdString();

    EXPECT_EQ(report.exit, "exit released=1 window_left=0") << report.errors;
  }
}

}  // namespace
