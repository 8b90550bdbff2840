// Linked into every test program: a test that dies of a fatal signal writes its call stack
// to standard error before it ends, so a crash seen once on a CI machine leaves a trace in
// the log. Frames in the test program itself are named with addr2line (binutils); frames
// in shared libraries with their exported names. Not under the sanitizers, which report
// crashes themselves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALMERIC_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(TALMERIC_SANITIZED)

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int max_frames = 64;

// The program's own file, read at start: in the addr2line child /proc/self/exe is addr2line.
char program_path[4096];

void write_text(const char* text) {
  const std::size_t length = std::strlen(text);
  std::size_t written = 0;
  while (written < length) {
    const ssize_t result = ::write(STDERR_FILENO, text + written, length - written);
    if (result <= 0) return;
    written += static_cast<std::size_t>(result);
  }
}

// Names the program's own frames: addr2line reads the symbols from the program file.
void name_program_frames(void* const* frames, int count) {
  static char offsets[max_frames][24];
  static char* arguments[max_frames + 6];
  int argument = 0;
  arguments[argument++] = const_cast<char*>("addr2line");
  arguments[argument++] = const_cast<char*>("-Cfpi");
  arguments[argument++] = const_cast<char*>("-e");
  arguments[argument++] = program_path;
  const int first_offset = argument;
  Dl_info program{};
  if (::dladdr(reinterpret_cast<void*>(&name_program_frames), &program) == 0) return;
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) == 0 || info.dli_fbase != program.dli_fbase) continue;
    // The return address points after the call; one byte back names the calling line.
    const auto offset = reinterpret_cast<std::uintptr_t>(frames[i]) -
                        reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
    std::snprintf(offsets[argument - first_offset], sizeof offsets[0], "%#lx",
                  static_cast<unsigned long>(offset));
    arguments[argument] = offsets[argument - first_offset];
    ++argument;
  }
  if (argument == first_offset || program_path[0] == '\0') return;
  arguments[argument] = nullptr;
  write_text("frames in the test program:\n");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::execvp("addr2line", arguments);
    ::_exit(127);
  }
  if (child > 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
  }
}

void on_fatal_signal(int signal_number) {
  char heading[64];
  std::snprintf(heading, sizeof heading, "\n*** fatal signal %d; call stack:\n", signal_number);
  write_text(heading);
  void* frames[max_frames];
  const int count = ::backtrace(frames, max_frames);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  name_program_frames(frames, count);
  // Ends as the signal would have ended it, so the test runner sees the same crash.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

const bool crash_report_installed = [] {
  // The handler runs on a stack of its own, so a stack overflow is reported too.
  static char alternate_stack[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  const ssize_t length = ::readlink("/proc/self/exe", program_path, sizeof program_path - 1);
  program_path[length > 0 ? length : 0] = '\0';
  // backtrace loads libgcc on first use; loading it in a crashed process may fail.
  void* warm_up[1];
  ::backtrace(warm_up, 1);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    ::sigaction(signal_number, &action, nullptr);
  }
  return true;
}();

}  // namespace

#endif
