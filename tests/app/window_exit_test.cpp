// Closing the window ends the program at once with exit code 0, even while a thread
// keeps writing captions: nothing it touches is destroyed under it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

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

}  // namespace
