// The process tree of the perf programs, read from /proc: which processes it holds,
// their CPU time and their memory.
#pragma once

#include <string>
#include <vector>

namespace talmeric::perf {

// This process and all its descendants, except left_out and its descendants (-1: none).
std::vector<int> process_tree(int left_out = -1);

// The process root and all its descendants, except left_out and its descendants; empty
// when root is gone.
std::vector<int> process_tree_of(int root, int left_out = -1);

// User and system time of one process, in clock ticks; 0 when it is gone.
long cpu_ticks(int pid);

// The value in kB of the line "name" (e.g. "VmRSS:") of /proc/PID/file (e.g. "status",
// "smaps_rollup"); 0 when there is none.
long proc_kb(int pid, const std::string& file, const std::string& name);

// How many descriptors the process has open; 0 when it is gone.
int open_descriptors(int pid);

}  // namespace talmeric::perf
