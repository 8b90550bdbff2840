// One sample of a process tree's memory and descriptors, for the soak scripts: the
// process PID and all its descendants (as process_tree reads them), summed.
//
// Usage: process_tree_sample PID [--connections-on PORT]
// Prints one line:
//   processes N pss_kb P own_pss_kb O file_pss_kb F rss_kb R uss_kb U fds D connections C
// From /proc/PID/smaps_rollup: PSS (shared pages split between the processes that map
// them), split into own_pss (anonymous memory, shared memory and swapped-out pages: what
// the tree allocates, shared among its own processes and the X server at most) and
// file_pss (mapped files: libraries and fonts, whose share changes whenever another
// program on the machine maps the same files); RSS; USS (pages no other process maps).
// fds: the open descriptors.
// connections: how many of those descriptors are TCP connections in the ESTABLISHED
// state whose local port is PORT (a server's accepted connections); 0 without the option.
// Exit code 1 when PID is gone.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "perf/process_tree.h"

namespace {

// Socket inodes of the ESTABLISHED TCP connections whose local port is port, from the
// tables of pid's network namespace.
std::set<std::string> established_on(int pid, int port) {
  std::set<std::string> inodes;
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode)) {
        continue;
      }
      const auto colon = local.rfind(':');
      if (colon == std::string::npos || state != "01") continue;
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.insert(inode);
    }
  }
  return inodes;
}

int connections_of(int pid, const std::set<std::string>& inodes) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (fds == nullptr) return 0;
  int count = 0;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[128];
    const ssize_t length =
        readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(length));
    if (link.rfind("socket:[", 0) == 0 && inodes.count(link.substr(8, link.size() - 9)) > 0) {
      ++count;
    }
  }
  closedir(fds);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--connections-on")) {
    std::fprintf(stderr, "usage: process_tree_sample PID [--connections-on PORT]\n");
    return 2;
  }
  const int root = std::atoi(argv[1]);
  const int port = argc == 4 ? std::atoi(argv[3]) : -1;
  namespace perf = talmeric::perf;
  const std::vector<int> tree = perf::process_tree_of(root);
  if (tree.empty()) return 1;
  long pss = 0, own_pss = 0, file_pss = 0, rss = 0, uss = 0;
  int fds = 0, connections = 0;
  const std::set<std::string> inodes =
      port > 0 ? established_on(root, port) : std::set<std::string>();
  for (int pid : tree) {
    pss += perf::proc_kb(pid, "smaps_rollup", "Pss:");
    own_pss += perf::proc_kb(pid, "smaps_rollup", "Pss_Anon:") +
               perf::proc_kb(pid, "smaps_rollup", "Pss_Shmem:") +
               perf::proc_kb(pid, "smaps_rollup", "SwapPss:");
    file_pss += perf::proc_kb(pid, "smaps_rollup", "Pss_File:");
    rss += perf::proc_kb(pid, "smaps_rollup", "Rss:");
    uss += perf::proc_kb(pid, "smaps_rollup", "Private_Clean:") +
           perf::proc_kb(pid, "smaps_rollup", "Private_Dirty:");
    fds += perf::open_descriptors(pid);
    if (!inodes.empty()) connections += connections_of(pid, inodes);
  }
  std::printf(
      "processes %zu pss_kb %ld own_pss_kb %ld file_pss_kb %ld rss_kb %ld uss_kb %ld fds %d "
      "connections %d\n",
      tree.size(), pss, own_pss, file_pss, rss, uss, fds, connections);
  return 0;
}
