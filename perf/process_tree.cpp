/*
 * Takes a fresh snapshot of /proc on every call and keeps no state between calls. One pass over
 * the process folders groups pids by parent, and the tree is then walked down from the root. The
 * other readers take one pid at a time; a process that ends between the walk and its reading adds
 * 0, so callers can sum without checks.
 */
#include "perf/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace talmeric::perf {

namespace {

// The fields of /proc/PID/stat after the command name (field 3 onwards), which may hold
// spaces and parentheses itself; empty when the process is gone.
std::istringstream stat_fields(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string content((std::istreambuf_iterator<char>(stat)), {});
  const auto close = content.rfind(')');
  // For "7 (a) b) S 1" the last parenthesis leaves "S 1"; the empty stream makes the caller's
  // first read fail.
  if (close == std::string::npos || close + 2 > content.size()) return std::istringstream();
  return std::istringstream(content.substr(close + 2));
}

}  // namespace

std::vector<int> process_tree(int left_out) {
  return process_tree_of(static_cast<int>(getpid()), left_out);
}

std::vector<int> process_tree_of(int root, int left_out) {
  // Signal 0 only probes; EPERM still means that the process exists.
  if (::kill(root, 0) != 0 && errno != EPERM) return {};
  std::map<int, std::vector<int>> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::istringstream rest = stat_fields(pid);
      char state = 0;
      int parent = 0;
      if (rest >> state >> parent) children[parent].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<int> tree{root};
  // By index, since push_back may move the vector's storage. A skipped left_out is never expanded,
  // which drops its descendants too.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (int child : children[tree[i]]) {
      if (child != left_out) tree.push_back(child);
    }
  }
  return tree;
}

long cpu_ticks(int pid) {
  std::istringstream rest = stat_fields(pid);
  std::string field;
  long user = 0;
  long system = 0;
  // Fields 3 to 13 come first; utime and stime are fields 14 and 15.
  for (int k = 3; k <= 13; ++k) rest >> field;
  rest >> user >> system;
  return rest ? user + system : 0;
}

long proc_kb(int pid, const std::string& file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  }
  return 0;
}

int open_descriptors(int pid) {
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (folder == nullptr) return 0;
  int count = 0;
  while (dirent* entry = readdir(folder)) {
    // Leaves out the entries "." and "..".
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count;
}

}  // namespace talmeric::perf
