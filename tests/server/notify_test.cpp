// What the executable tells systemd, heard on a notification socket of the test's own
// (NOTIFY_SOCKET, as systemd sets it for a Type=notify unit): READY=1 only once every
// store answers, WATCHDOG=1 again and again while it serves, STOPPING=1 on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "server/systemd/notify.h"
#include "tests/support/cluster_servers.h"
#include "tests/support/spawned_servers.h"

// POSIX leaves the declaration of environ to the program. notified_service copies the test's own
// environment from it for the service it starts.
extern char** environ;

namespace talmeric::service {
namespace {

using clock_type = std::chrono::steady_clock;
using talmeric::testing::temporary_folder;

// A unix datagram socket bound in a folder: where the service's notes arrive.
class notify_socket {
 public:
  explicit notify_socket(const std::string& path) : path_(path) {
    // SOCK_CLOEXEC keeps this descriptor out of the service that execve starts; the service
    // reaches the socket only by the path in NOTIFY_SOCKET.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed, so copying one byte less than the field holds leaves a
    // terminating zero. A path that is too long is cut here, and the length test below then skips
    // bind and leaves bound_ false.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && path.size() < sizeof address.sun_path &&
             bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~notify_socket() {
    if (fd_ >= 0) close(fd_);
  }
  notify_socket(const notify_socket&) = delete;
  notify_socket& operator=(const notify_socket&) = delete;

  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // The lines of every datagram that arrives within wait, in order.
  std::vector<std::string> lines_within(std::chrono::milliseconds wait) {
    std::vector<std::string> lines;
    // The whole wait is spent even when notes arrive early, so a caller can count the notes of a
    // fixed stretch of time.
    const auto deadline = clock_type::now() + wait;
    while (clock_type::now() < deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
      pollfd ready{fd_, POLLIN, 0};
      // The time left is rounded down to whole milliseconds. The extra one keeps poll from being
      // called with a timeout of 0 over and over in the last fraction of a millisecond.
      if (poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buffer[4096];
      // One recv takes one datagram, so lines of different notes are never joined; bytes beyond
      // the buffer's 4096 would be dropped.
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      std::string datagram(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      while (start < datagram.size()) {
        const std::size_t end = datagram.find('\n', start);
        // For "READY=1\nSTATUS=x" the first round takes 7 bytes from 0, and the second starts at 8
        // and finds no newline; substr then cuts the huge length to what is left. A newline at the
        // end adds no empty line, because start then equals the size.
        lines.push_back(datagram.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    return lines;
  }

  // Waits up to wait for line; the lines that came before it are added to seen.
  bool wait_for(const std::string& line, std::chrono::milliseconds wait,
                std::vector<std::string>* seen = nullptr) {
    const auto deadline = clock_type::now() + wait;
    while (clock_type::now() < deadline) {
      // Reads in slices of 100 ms, so a match is reported when its slice is over. Lines that
      // follow the match in the same slice go neither to seen nor to a later call.
      for (const std::string& got : lines_within(std::chrono::milliseconds(100))) {
        if (got == line) return true;
        if (seen) seen->push_back(got);
      }
    }
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

// talmeric-service with NOTIFY_SOCKET (and WATCHDOG_USEC when given) in its environment,
// as systemd starts it; killed at the end if still running.
class notified_service {
 public:
  notified_service(const std::vector<std::string>& args, const std::string& socket_path,
                   std::optional<long long> watchdog_usec, const std::string& log) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      // Left out so that a test run which is itself under systemd does not pass on its real socket
      // or its watchdog settings; what the service sees is set only by the lines below.
      if (!variable.starts_with("NOTIFY_SOCKET=") && !variable.starts_with("WATCHDOG_")) {
        environment.push_back(variable);
      }
    }
    environment.push_back("NOTIFY_SOCKET=" + socket_path);
    if (watchdog_usec) environment.push_back("WATCHDOG_USEC=" + std::to_string(*watchdog_usec));
    std::vector<std::string> argv = {TALMERIC_SERVICE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      // execve wants arrays of pointers closed by a null pointer. They point into argv and
      // environment, whose strings must stay unchanged until the call.
      std::vector<char*> a;
      std::vector<char*> e;
      for (auto& arg : argv) a.push_back(arg.data());
      a.push_back(nullptr);
      for (auto& variable : environment) e.push_back(variable.data());
      e.push_back(nullptr);
      if (FILE* out = std::fopen(log.c_str(), "w")) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(out), STDERR_FILENO);
      }
      execve(a[0], a.data(), e.data());
      // Reached only when execve failed. _exit skips the exit handlers and the output buffers
      // copied from the test process by fork; stop() then returns 127.
      _exit(127);
    }
  }
  ~notified_service() {
    // Once stop() has reaped the process its number may belong to another one, so it must not be
    // signalled again. After a stop() that gave up, ended_ is still false and the process is
    // killed here.
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  notified_service(const notified_service&) = delete;
  notified_service& operator=(const notified_service&) = delete;

  // Sends SIGTERM; the exit status, or -1 when it did not end within 15 s.
  int stop() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 1500; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        // An end by signal is reported as 128 plus its number, 137 for SIGKILL, so it cannot pass
        // for a clean exit of 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10'000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Gives each test a folder and a bound socket of its own, so notes from one test's service cannot
// reach another test.
class service_notify : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!notify_supported()) GTEST_SKIP() << "built without libsystemd: nothing is sent";
    ASSERT_TRUE(socket_.bound()) << socket_.path();
  }

  temporary_folder folder_;
  // Must stay declared after folder_: members are initialised in order, and the path is asked of
  // folder_.
  notify_socket socket_{folder_.file("notify")};
};

TEST_F(service_notify, ready_with_local_stores_then_the_watchdog_again_and_again) {
  // Half of 0.4 s: a note every 0.2 s.
  notified_service service({"--port", "0", "--database", folder_.file("c.sqlite3")}, socket_.path(),
                           400'000, folder_.file("service.log"));
  ASSERT_TRUE(socket_.wait_for("READY=1", std::chrono::seconds(20)));
  int alive = 0;
  // At one note per 0.2 s about seven fit in 1.5 s; asking for three leaves room for a slow
  // machine.
  for (const std::string& line : socket_.lines_within(std::chrono::milliseconds(1500))) {
    if (line == "WATCHDOG=1") ++alive;
  }
  EXPECT_GE(alive, 3);
  EXPECT_EQ(service.stop(), 0);
  // Datagrams stay queued in the socket after their sender has ended, so the note can still be
  // read once stop() has returned.
  EXPECT_TRUE(socket_.wait_for("STOPPING=1", std::chrono::seconds(1)));
}

TEST_F(service_notify, no_watchdog_notes_unless_systemd_asks_for_them) {
  notified_service service({"--port", "0", "--database", folder_.file("c.sqlite3")}, socket_.path(),
                           std::nullopt, folder_.file("service.log"));
  ASSERT_TRUE(socket_.wait_for("READY=1", std::chrono::seconds(20)));
  // Three times the 0.2 s interval of the test above, so notes sent at that pace without being
  // asked for would show up.
  for (const std::string& line : socket_.lines_within(std::chrono::milliseconds(600))) {
    EXPECT_NE(line, "WATCHDOG=1");
  }
  EXPECT_EQ(service.stop(), 0);
}

TEST_F(service_notify, ready_only_once_a_store_that_was_down_answers) {
  using talmeric::testing::redis_server;
  if (!redis_server::available()) GTEST_SKIP() << "redis-server is not installed";
  redis_server redis;
  ASSERT_TRUE(redis.start());
  // Started once and stopped again, so that url() names a server that is down now and that
  // start_again() can bring back below.
  ASSERT_TRUE(redis.stop());
  notified_service service(
      {"--port", "0", "--database", folder_.file("c.sqlite3"), "--presence-url", redis.url()},
      socket_.path(), 400'000, folder_.file("service.log"));
  // It says it waits, and is not ready meanwhile, while it serves (the watchdog is told).
  std::vector<std::string> before;
  ASSERT_TRUE(socket_.wait_for("STATUS=waiting for the stores to answer", std::chrono::seconds(20),
                               &before));
  EXPECT_EQ(std::find(before.begin(), before.end(), "READY=1"), before.end());
  std::vector<std::string> meanwhile;
  // This wait is meant to fail, so it runs its full 1.5 s and collects in meanwhile everything
  // that was sent.
  EXPECT_FALSE(socket_.wait_for("READY=1", std::chrono::milliseconds(1500), &meanwhile));
  EXPECT_NE(std::find(meanwhile.begin(), meanwhile.end(), "WATCHDOG=1"), meanwhile.end());
  ASSERT_TRUE(redis.start_again());
  EXPECT_TRUE(socket_.wait_for("READY=1", std::chrono::seconds(20)));
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace
}  // namespace talmeric::service
