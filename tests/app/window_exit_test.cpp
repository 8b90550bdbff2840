// Closing the window ends the program at once with exit code 0, even while a thread
// keeps writing captions: nothing it touches is destroyed under it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <thread>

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

}  // namespace
