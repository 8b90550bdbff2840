// The window program links neither the web engine nor libcurl: it loads its private
// modules, installed with it, once its start-up box is up. Run as a subprocess
// (talmeric-probe, which loads them as the program does).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <string>

#include "tests/support/loopback_server.h"

namespace {

using talmeric::testing::http_response;
using talmeric::testing::loopback_server;

// The probe in watch mode with its two web addresses on server, its start-up box kept
// open box_ms (not shown when negative).
void start_probe(QProcess& probe, const QString& program, const loopback_server& server,
                 int box_ms = -1) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TALMERIC_HIT_COUNTER_HOST", QString::fromStdString(server.host()));
  environment.insert("TALMERIC_PRESENCE_PAGE_ADDRESS",
                     QString::fromStdString(server.url("/online.htm")));
  probe.setProcessEnvironment(environment);
  probe.setProgram(program);
  QStringList arguments{"watch"};
  if (box_ms >= 0) arguments.append(QString("--box-ms=%1").arg(box_ms));
  arguments.append("标签30");
  probe.setArguments(arguments);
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

// The private modules the process has mapped, by file name.
QStringList mapped_modules(qint64 pid) {
  QFile maps(QString("/proc/%1/maps").arg(pid));
  QStringList found;
  if (!maps.open(QIODevice::ReadOnly)) return found;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QString name = QFileInfo(QString::fromUtf8(line.trimmed())).fileName();
    if ((name == "talmeric-browser.so" || name == "talmeric-transfer.so") && !found.contains(name))
      found.append(name);
  }
  return found;
}

// Both modules are loaded while the start-up box is still open (kept open for 20 s here),
// and the browser requests the presence page then.
TEST(PrivateModules, BothAreLoadedWhileTheStartUpBoxIsUpAndTheBrowserRequestsThePage) {
  loopback_server server(http_response("<html><body>1</body></html>"));
  QProcess probe;
  start_probe(probe, QString::fromUtf8(TALMERIC_PROBE_PATH), server, 20000);
  ASSERT_TRUE(probe.waitForStarted(10000));

  QDeadlineTimer deadline(15000);
  while ((mapped_modules(probe.processId()).size() < 2 || !presence_page_requested(server)) &&
         !deadline.hasExpired() && probe.state() == QProcess::Running) {
    probe.waitForReadyRead(100);
    probe.readAllStandardOutput();
  }
  EXPECT_EQ(mapped_modules(probe.processId()).size(), 2)
      << mapped_modules(probe.processId()).join(' ').toStdString();
  EXPECT_TRUE(presence_page_requested(server));
  // The box is still up: the window's controls have not been shown yet.
  EXPECT_FALSE(probe.readAllStandardOutput().contains("标签30[shown]"));
  probe.kill();
  probe.waitForFinished(10000);
}

TEST(PrivateModules, TheProgramRunsWithBothAndSaysNothing) {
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
  EXPECT_EQ(errors.find("module"), std::string::npos) << errors;
}

// A program whose modules are missing still runs its window, with an empty browser and
// failed fetches, and says why on standard error.
TEST(PrivateModules, WithoutThemTheWindowRunsAndSaysWhy) {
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
  while (!(errors.contains("web engine module") && errors.contains("transfer module")) &&
         !deadline.hasExpired() && probe.state() == QProcess::Running) {
    probe.waitForReadyRead(100);
    probe.readAllStandardOutput();
    errors += probe.readAllStandardError();
  }
  ASSERT_TRUE(errors.contains("the web engine module could not be loaded")) << errors.constData();
  ASSERT_TRUE(errors.contains("the transfer module could not be loaded")) << errors.constData();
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
