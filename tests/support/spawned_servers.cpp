/*
 * Starts helper programs as child processes and watches over them by process id. A server start
 * picks a free loopback port, builds the command line for it, spawns the child and polls the port
 * until it accepts a connection. The TLS and proxy servers supply just their command lines and
 * leave starting, retrying and stopping to the shared spawned_server. One-off commands are run to
 * their end and judged by their exit code.
 */
#include "tests/support/spawned_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace talmeric::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Runs argv with its output discarded; the child's process id, or -1.
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // These pointers refer to the strings in argv, which has to outlive the spawn call. The list
  // ends with a null pointer, as exec requires.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Searches PATH and passes on the tests' own environment. The error comes back as the return
  // value, not through errno.
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit code and gives -1, like one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::uint16_t unused_port() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  // The probe has to be closed before the port is handed out, or the child could not bind it.
  // Nothing reserves the port in between, which is why spawned_server::start retries.
  close(probe);
  return port;
}

bool port_accepts(std::uint16_t port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in address = loopback(port);
  // This is a real connection, closed at once, so the server being probed sees a client that sends
  // nothing.
  const bool ok = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return ok;
}

temporary_folder::temporary_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talmeric-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the folder. On failure path_ stays
  // empty, which marks the object as unusable.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

temporary_folder::~temporary_folder() {
  std::error_code ignored;
  // The overload with an error code does not report a failed removal by throwing, which in a
  // destructor would end the program.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool program_available(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    // With PATH "/usr/local/bin:/usr/bin" the first round tests the part before the colon and the
    // second the rest. Without a colon, end is npos and substr takes everything left.
    const std::size_t end = rest.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(std::string(rest.substr(0, end))) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return false;
}

spawned_server::~spawned_server() {
  stop();
}

bool spawned_server::start(const command_for_port& command) {
  // Ends a child from an earlier start, whose id would otherwise be overwritten and lost.
  stop();
  // Each attempt takes a new port and has up to ten seconds. Having no port or failing to spawn
  // ends the start at once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::uint16_t port = unused_port();
    if (port == 0) return false;
    pid_ = spawn(command(port));
    if (pid_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (port_accepts(port)) {
        port_ = port;
        return true;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // waitpid has already reaped the child, so its id may be given to another process.
        // Clearing it keeps stop() from signalling that one.
        pid_ = -1;  // it ended (the port may have been taken meanwhile): try another
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends a child that ran but did not listen in time. For one that ended by itself this just
    // resets the fields.
    stop();
  }
  return false;
}

void spawned_server::stop() {
  // The check matters: kill with -1 would signal every process this user may signal. Waiting
  // afterwards reaps the child.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  port_ = 0;
}

bool make_self_signed_certificate(const std::string& certificate_file, const std::string& key_file,
                                  const std::string& subject_alt_name) {
  // -nodes leaves the key unencrypted, so that s_server can load it without asking for a
  // passphrase.
  return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_file, "-out",
              certificate_file, "-subj", "/CN=talmeric test", "-addext",
              "subjectAltName=" + subject_alt_name, "-days", "2"}) == 0;
}

bool tls_server::start(const std::string& certificate_file, const std::string& key_file) {
  return server_.start([&](std::uint16_t port) -> std::vector<std::string> {
    return {"openssl", "s_server",       "-accept", "127.0.0.1:" + std::to_string(port),
            "-cert",   certificate_file, "-key",    key_file,
            "-www",    "-quiet"};
  });
}

bool tinyproxy_server::start() {
  if (folder_.path().empty()) return false;
  const std::string config = folder_.file("tinyproxy.conf");
  return server_.start([&](std::uint16_t port) -> std::vector<std::string> {
    // Written anew for each attempt, because the port changes. The temporary stream closes at the
    // end of the statement, so the file is complete before tinyproxy reads it.
    std::ofstream(config) << "Port " << port << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                          << "Timeout 30\nMaxClients 20\nLogLevel Critical\n";
    // -d keeps tinyproxy in the foreground, so the spawned process id stays that of the server.
    return {"tinyproxy", "-d", "-c", config};
  });
}

}  // namespace talmeric::testing
