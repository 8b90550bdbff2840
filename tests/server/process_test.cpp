// The executable itself: start-up line, serving, refusing a taken port, stopping on a
// signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/counts/sqlite_count_store.h"
#include "server/service.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using testing::temp_folder;

// A running talmeric-service with its standard output read through a pipe.
class service_process {
 public:
  explicit service_process(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      // Standard output is now a copy of the write end, so the child needs neither of the original
      // descriptors.
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string binary = TALMERIC_SERVICE_BINARY;
      argv.push_back(binary.data());
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    // While the parent held a write end too, read would never report the end of the output. With
    // it closed, first_line() stops early when the service ends without printing a line.
    close(out[1]);
    out_ = out[0];
  }

  ~service_process() {
    // A status means the process has been reaped and its number may be in use again, so only one
    // not yet waited for is killed.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The first line of standard output, waiting at most 10 s.
  std::string first_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A line may come in several pieces, so they are joined until a newline is there. poll waits
    // 100 ms at a time to keep the deadline in view.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c[256];
      const ssize_t n = read(out_, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    // Without a newline this is whatever arrived, perhaps nothing. Text read beyond the first line
    // is dropped.
    return line.substr(0, line.find('\n'));
  }

  // The exit status once the process has ended, waiting at most 10 s.
  std::optional<int> wait_exit() {
    // The status is kept, so a second call returns it at once and does not wait for a process
    // already reaped. 1000 rounds of 10 ms make the 10 s; a process still running then gives
    // nullopt.
    for (int i = 0; i < 1000 && !status_; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return status_;
  }

  void signal(int number) { kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

// The service is started with port 0 and the system picks one, so the start-up line is where the
// test learns it. A line of another form gives -1, which the callers' check for a port above 0
// turns into a failure.
int port_in(const std::string& line) {
  std::smatch match;
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
  return std::regex_search(line, match, listening) ? std::stoi(match[1]) : -1;
}

TEST(service_process, serves_and_stops_on_sigterm_and_sigint) {
  for (int stop_signal : {SIGTERM, SIGINT}) {
    // A new folder and service for each signal, since the first service has ended by the second
    // round.
    temp_folder folder;
    service_process service({"--port", "0", "--database", folder.path() + "/c.sqlite3"});
    const int port = port_in(service.first_line());
    ASSERT_GT(port, 0);
    EXPECT_EQ(testing::http_get(port, "/count/count.asp?id=35001&sx=1&ys=9").status, 200);
    service.signal(stop_signal);
    EXPECT_EQ(service.wait_exit(), 0);
  }
}

TEST(service_process, sigterm_under_load_stores_every_answered_use) {
  temp_folder folder;
  const std::string database = folder.path() + "/c.sqlite3";
  service_process service({"--port", "0", "--database", database});
  const int port = port_in(service.first_line());
  ASSERT_GT(port, 0);
  constexpr int CLIENTS = 8;
  std::atomic<int> answered{0};
  std::atomic<bool> stop_sent{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < CLIENTS; ++i) {
    clients.emplace_back([&] {
      // New connections too, so that some are refused once the service stops listening.
      for (int round = 0; round < 1000; ++round) {
        testing::http_client client(port);
        for (int hit = 0; hit < 20; ++hit) {
          if (client.get("/count/count.asp?id=35001").status != 200) {
            // A failure before the signal is passed over and the client goes on; after it, the
            // first failure ends the client, as the service is going away.
            if (stop_sent) return;
            continue;
          }
          ++answered;
        }
      }
    });
  }
  while (answered < 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Must come before the signal: a client refused because of the shutdown then finds the flag set
  // and stops.
  stop_sent = true;
  service.signal(SIGTERM);
  for (auto& client : clients) client.join();
  EXPECT_EQ(service.wait_exit(), 0);

  std::string error;
  const auto store = sqlite_count_store::open(database, error);
  ASSERT_TRUE(store) << error;
  // One more use shows the total: every answered use is in it, and at most one more per
  // client (a use stored whose answer the client did not read).
  const auto counts = store->record_use("35001", local_day());
  ASSERT_TRUE(counts);
  // The use just recorded is in the total, hence the - 1. With 500 answers read by 8 clients, the
  // stored total must be between 500 and 508.
  EXPECT_GE(counts->total - 1, answered.load());
  EXPECT_LE(counts->total - 1, answered.load() + CLIENTS);
}

TEST(service_process, refuses_a_port_that_is_taken) {
  temp_folder folder;
  service_process first({"--port", "0", "--database", folder.path() + "/c.sqlite3"});
  const int port = port_in(first.first_line());
  ASSERT_GT(port, 0);
  // The first service still runs and holds the port, so the second has to give up by itself, with
  // status 1.
  service_process second(
      {"--port", std::to_string(port), "--database", folder.path() + "/c.sqlite3"});
  EXPECT_EQ(second.wait_exit(), 1);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

TEST(service_process, help_and_bad_options) {
  service_process help({"--help"});
  EXPECT_NE(help.first_line().find("Usage: talmeric-service"), std::string::npos);
  EXPECT_EQ(help.wait_exit(), 0);
  service_process bad({"--port", "http"});
  // Status 2 marks a wrong command line, as against 1 for a start that fails later, such as a
  // taken port or a database that does not open.
  EXPECT_EQ(bad.wait_exit(), 2);
}

TEST(service_process, fails_when_the_database_cannot_be_opened) {
  temp_folder folder;
  // The database path is a folder.
  service_process service({"--port", "0", "--database", folder.path()});
  EXPECT_EQ(service.wait_exit(), 1);
}

}  // namespace
}  // namespace talmeric::service
