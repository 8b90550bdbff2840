// Peak memory of one fetch_url of a large page, against the page's own size.
//
//   fetch_memory            runs every case, each in a process of its own, and prints
//                           one line per case
//   fetch_memory CASE       runs one case: body, page, announced
//
// Each case process forks a loopback HTTP server first (its memory is not counted),
// makes a small fetch so that the libraries are set up, resets the peak resident size
// (/proc/self/clear_refs) and then measures the rise of the peak (VmHWM) over the
// resident size before the fetch, and the rise of the address space set aside (VmPeak
// over VmSize before the fetch):
//   body       fetch_url of a 64 MiB page, the body held                 yardstick: 64 MiB
//   page       the same, then read as text as the usage statistics do    yardstick: 64 MiB
//   announced  a page of one byte whose headers announce 256 MiB         yardstick: 256 MiB
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "net/fetch_url.h"
#include "text/text_ops.h"

namespace {

constexpr std::size_t page_size = std::size_t{64} << 20;

void send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void serve(int listener) {
  std::string pattern(64 << 10, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 26);
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t size = 1024;
    std::string head;
    if (request.rfind("GET /big ", 0) == 0) size = page_size;
    if (request.rfind("GET /announced ", 0) == 0) {
      head = "HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\n";
      size = 1;
    } else {
      head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
             "\r\nConnection: close\r\n\r\n";
    }
    send_all(connection, head.data(), head.size());
    for (std::size_t sent = 0; sent < size;) {
      const std::size_t n = std::min(pattern.size(), size - sent);
      send_all(connection, pattern.data(), n);
      sent += n;
    }
    shutdown(connection, SHUT_RDWR);
    close(connection);
  }
}

// Starts the server in a child process; its port.
std::uint16_t start_server(pid_t& child) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  child = fork();
  if (child == 0) serve(listener);
  close(listener);
  return ntohs(address.sin_port);
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

int run_case(std::string_view name) {
  pid_t server = 0;
  const std::string host = "127.0.0.1:" + std::to_string(start_server(server));
  talmeric::fetch_url(talmeric::text(host + "/small"));  // libraries set up

  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = status_kib("VmRSS:");
  const long virtual_before = status_kib("VmSize:");
  const long virtual_peak_before = status_kib("VmPeak:");
  std::size_t size = 0;
  std::size_t yardstick = page_size;
  if (name == "body") {
    size = talmeric::fetch_url(talmeric::text(host + "/big")).size();
  } else if (name == "page") {
    const talmeric::text page =
        talmeric::bytes_to_text(talmeric::fetch_url(talmeric::text(host + "/big")));
    size = page.size();
  } else if (name == "announced") {
    size = talmeric::fetch_url(talmeric::text(host + "/announced")).size();
    yardstick = std::size_t{256} << 20;  // what trusting the announced length would take
  } else {
    std::fprintf(stderr, "unknown case %s\n", std::string(name).c_str());
    return 2;
  }
  const long peak = status_kib("VmHWM:");
  // The address space set aside: VmPeak cannot be reset, so a rise shows only when the
  // fetch went past every earlier peak; otherwise it is at most the earlier margin.
  const long virtual_peak = status_kib("VmPeak:");
  const long virtual_rise = virtual_peak > virtual_peak_before
                                ? virtual_peak - virtual_before
                                : -(virtual_peak_before - virtual_before);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  const double rise = static_cast<double>(peak - before) * 1024.0;
  std::printf(
      "%-10s got %9zu bytes  peak rise %9.1f KiB  yardstick %9.1f KiB  ratio %.3f  "
      "address space set aside %s%ld KiB\n",
      std::string(name).c_str(), size, rise / 1024.0, static_cast<double>(yardstick) / 1024.0,
      rise / static_cast<double>(yardstick), virtual_rise < 0 ? "at most " : "",
      virtual_rise < 0 ? -virtual_rise : virtual_rise);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return run_case(argv[1]);
  for (const char* name : {"body", "page", "announced"}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", argv[0], name, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
