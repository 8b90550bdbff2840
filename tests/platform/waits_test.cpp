/*
 * Checks when a thread's handle becomes signalled, what closing it does to the thread, and what a
 * failed creation gives. The tests start threads with CreateThread and watch them through
 * MsgWaitForMultipleObjects, using atomic flags to see how far each thread has got.
 */
#include "platform/waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads.h"

namespace talmeric {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> thread_cleanup_done{false};

// Per-thread state whose clean-up runs after the routine has returned, as a library's
// per-thread state does.
struct slow_thread_state {
  ~slow_thread_state() {
    std::this_thread::sleep_for(100ms);
    thread_cleanup_done.store(true);
  }
};

TEST(ThreadHandle, AWaitReturnsOnlyAfterTheThreadsOwnCleanUp) {
  thread_cleanup_done.store(false);
  HANDLE thread = CreateThread([] {
    // Built when the routine passes here and destroyed at thread exit, after the routine has
    // returned.
    thread_local slow_thread_state state;
    (void)&state;
  });
  ASSERT_TRUE(thread);
  // A wait that ended with the routine would return during the destructor's 100 ms sleep, with the
  // flag still false.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &thread, false, 10000, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(thread_cleanup_done.load());
  // A second wait finds the handle still signalled.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &thread, false, 0, 0), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_FALSE(thread);
}

TEST(ThreadHandle, AClosedHandleLeavesItsThreadRunningToItsEnd) {
  std::atomic<bool> release{false};
  auto finished = std::make_shared<std::atomic<bool>>(false);
  HANDLE thread = CreateThread([&release, finished] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    finished->store(true);
  });
  ASSERT_TRUE(thread);
  // The timeout shows the thread is still running when its handle is closed.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &thread, false, 20, 0), WAIT_TIMEOUT);
  CloseHandle(thread);
  release.store(true);
  for (int i = 0; i < 10000 && !finished->load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(finished->load());
}

TEST(ThreadHandle, NoHandleWhenTheThreadCannotBeCreated) {
  fail_thread_creation_for_tests(true);
  HANDLE thread = CreateThread([] {});
  fail_thread_creation_for_tests(false);
  EXPECT_FALSE(thread);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &thread, false, 0, 0), WAIT_FAILED);
}

}  // namespace
}  // namespace talmeric
