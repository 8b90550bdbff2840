// The window program does not link the web engine: it loads the engine module installed
// beside it once its start-up box is up. Run as a subprocess (talmeric-probe, which loads
// the module as the program does).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <string>

#include "tests/support/loopback_server.h"

namespace {

using talmeric::testing::http_response;
using talmeric::testing::loopback_server;

// The probe in watch mode with its two web addresses on server.
void start_probe(QProcess& probe, const QString& program, const loopback_server& server) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TALMERIC_HIT_COUNTER_HOST", QString::fromStdString(server.host()));
  environment.insert("TALMERIC_PRESENCE_PAGE_ADDRESS",
                     QString::fromStdString(server.url("/online.htm")));
  probe.setProcessEnvironment(environment);
  probe.setProgram(program);
  probe.setArguments({"watch", "标签30"});
  probe.start();
}

// Closes the probe and checks that it ended cleanly; returns its standard error.
std::string close_probe(QProcess& probe) {
  probe.write("close\n");
  const bool finished = probe.waitForFinished(60000);
  if (!finished) probe.kill();
  const std::string errors = QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
  EXPECT_TRUE(finished) << errors;
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
  EXPECT_EQ(probe.exitCode(), 0) << errors;
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  return errors;
}

bool presence_page_requested(const loopback_server& server) {
  for (const std::string& request : server.requests()) {
    if (request.rfind("GET /online.htm ", 0) == 0) return true;
  }
  return false;
}

TEST(EngineModule, TheProgramLoadsTheModuleAndItsBrowserRequestsThePresencePage) {
  loopback_server server(http_response("<html><body>1</body></html>"));
  QProcess probe;
  start_probe(probe, QString::fromUtf8(TALMERIC_PROBE_PATH), server);
  ASSERT_TRUE(probe.waitForStarted(10000));

  QDeadlineTimer deadline(60000);
  while (!presence_page_requested(server) && !deadline.hasExpired() &&
         probe.state() == QProcess::Running) {
    probe.waitForReadyRead(100);
    probe.readAllStandardOutput();
  }
  EXPECT_TRUE(presence_page_requested(server));
  const std::string errors = close_probe(probe);
  EXPECT_EQ(errors.find("web engine module"), std::string::npos) << errors;
}

// A program whose module is missing still runs its window, with an empty browser, and
// says why on standard error.
TEST(EngineModule, WithoutTheModuleTheWindowRunsAndSaysWhy) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString copy = QDir(folder.path()).filePath("talmeric-probe");
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(TALMERIC_PROBE_PATH), copy));
  ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));

  loopback_server server(http_response("<html><body>1</body></html>"));
  QProcess probe;
  start_probe(probe, copy, server);
  ASSERT_TRUE(probe.waitForStarted(10000));

  QByteArray errors;
  QDeadlineTimer deadline(60000);
  while (!errors.contains("web engine module") && !deadline.hasExpired() &&
         probe.state() == QProcess::Running) {
    probe.waitForReadyRead(100);
    probe.readAllStandardOutput();
    errors += probe.readAllStandardError();
  }
  ASSERT_TRUE(errors.contains("the web engine module could not be loaded")) << errors.constData();
  // The window still answers.
  probe.write("ping\n");
  bool answered = false;
  QDeadlineTimer ping_deadline(30000);
  while (!answered && !ping_deadline.hasExpired() && probe.state() == QProcess::Running) {
    probe.waitForReadyRead(100);
    answered = probe.readAllStandardOutput().contains("pong");
  }
  EXPECT_TRUE(answered);
  close_probe(probe);
  EXPECT_FALSE(presence_page_requested(server));
}

}  // namespace
