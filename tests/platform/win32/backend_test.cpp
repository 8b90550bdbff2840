// The Win32 backend against the system it calls: threads and waits, the thread message
// queue, the environment, the clock and the machine's facts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/machine.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "platform/waits.h"
#include "platform/win32/thread_message_queue.h"

namespace talmeric {
namespace {

TEST(Win32Threads, AThreadsHandleIsSignalledOnceItsRoutineHasReturned) {
  std::atomic<bool> release{false};
  HANDLE worker = CreateThread([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_NE(worker, nullptr);
  // The worker loops until release is set, so a handle signalled too early would show here.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, false, 50, 0), WAIT_TIMEOUT);
  release = true;
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, false, 10000, 0), WAIT_OBJECT_0);
  CloseHandle(worker);
  // CloseHandle also clears the caller's variable, so a closed handle cannot be used again by
  // mistake.
  EXPECT_EQ(worker, nullptr);
}

TEST(Win32Threads, RefusedWaitsFailAtOnce) {
  HANDLE none = nullptr;
  HANDLE worker = CreateThread([] {});
  ASSERT_NE(worker, nullptr);
  // Three refusals in turn: no handles, an empty handle, and waiting for all. The last wait uses
  // the same worker with accepted arguments and succeeds, so the handle was not the cause.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, &worker, false, 0, 0), WAIT_FAILED);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &none, false, 0, 0), WAIT_FAILED);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, true, 0, 0), WAIT_FAILED);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, false, INFINITE, 0), WAIT_OBJECT_0);
  CloseHandle(worker);
}

TEST(Win32Threads, DetachedThreadsRunAndTheTestSeamRefusesCreation) {
  std::atomic<int> ran{0};
  ASSERT_TRUE(start_detached_thread([&] { ++ran; }));
  // A detached thread has no handle to wait on, so the counter is polled, for about 5 seconds at
  // most (1000 times 5 ms).
  for (int i = 0; i < 1000 && ran.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ran.load(), 1);
  // The switch stays on for later tests until it is turned off, and it covers both ways of
  // starting a thread.
  fail_thread_creation_for_tests(true);
  EXPECT_FALSE(start_detached_thread([&] { ++ran; }));
  EXPECT_EQ(CreateThread([] {}), nullptr);
  fail_thread_creation_for_tests(false);
}

TEST(Win32MessageQueue, APostWakesTheOwnersWaitAndTasksRunInOrder) {
  thread_message_queue queue;
  install_message_queue(&queue);
  std::atomic<bool> release{false};
  // This worker stays unsignalled until release is set, so only a posted message can end the wait
  // below.
  HANDLE worker = CreateThread([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_NE(worker, nullptr);
  std::vector<int> order;
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 1; i <= 3; ++i) post_to_ui_thread([i] { (void)i; });
  });
  // The wait returns for the posted message, long before its limit.
  const auto start = std::chrono::steady_clock::now();
  // With one handle, WAIT_OBJECT_0 would mean the worker and WAIT_OBJECT_0 + 1 means a message
  // arrived.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, false, 10000, QS_ALLEVENTS), WAIT_OBJECT_0 + 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Joined before the next posts, so the poster's three tasks are queued ahead of the fifty whose
  // order is checked.
  poster.join();
  for (int i = 1; i <= 50; ++i) post_to_ui_thread([&order, i] { order.push_back(i); });
  process_pending_events();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i + 1);
  release = true;
  // A mask of 0 leaves messages out, so only the worker's end can satisfy this wait.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, false, 10000, 0), WAIT_OBJECT_0);
  CloseHandle(worker);
  // The queue is a local object, so it is uninstalled before it goes out of scope.
  install_message_queue(nullptr);
}

TEST(Win32Environment, NamesMatchRegardlessOfCaseAndProcessorsAreAlwaysDefined) {
  // The value includes bytes outside ASCII, which must come back unchanged.
  ASSERT_TRUE(SetEnvironmentVariableA("TALMERIC_TEST_VALUE", "\xD6\xD0 x"));
  EXPECT_EQ(environment_value(text("talmeric_test_value")), text("\xD6\xD0 x"));
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_VALUE=")), text());
  EXPECT_EQ(environment_value(text("")), text());
  // A null value deletes the variable, so the lookup after it must find nothing.
  SetEnvironmentVariableA("TALMERIC_TEST_VALUE", nullptr);
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_VALUE")), text());

  // A value the user set stays; an absent one becomes the processors this process may use.
  SetEnvironmentVariableA("NUMBER_OF_PROCESSORS", "08");
  ensure_number_of_processors();
  EXPECT_EQ(environment_value(text("number_of_processors")), text("08"));
  SetEnvironmentVariableA("NUMBER_OF_PROCESSORS", nullptr);
  ensure_number_of_processors();
  EXPECT_EQ(environment_value(text("NUMBER_OF_PROCESSORS")),
            text(std::to_string(usable_processor_count())));
}

TEST(Win32Clock, TheTickCountIsTheSystemsAndMovesWithTime) {
  const std::uint32_t before = GetTickCount();
  const std::uint32_t system = ::GetTickCount();
  // Unsigned subtraction stays right when the 32-bit count wraps: from 0xFFFFFFF0 to 0x10 it gives
  // 32.
  EXPECT_LE(system - before, 1000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Asks for 40 rather than the 50 slept, because the tick count advances in coarse steps.
  EXPECT_GE(GetTickCount() - before, 40u);
}

TEST(Win32Machine, FactsAreReadFromTheSystem) {
  EXPECT_GE(usable_processor_count(), 1);
  const std::string model = processor_model();
  EXPECT_FALSE(model.empty());
  EXPECT_LE(model.size(), 128u);
  // rfind from position 0 tests only the start of the text, so this is a check for a prefix.
  EXPECT_EQ(system_release().rfind("Windows ", 0), 0u) << system_release();
  unsigned char a[16] = {};
  unsigned char b[16] = {};
  ASSERT_TRUE(system_random_bytes(a, sizeof a));
  ASSERT_TRUE(system_random_bytes(b, sizeof b));
  // Both buffers start as zeros, so a call that reported success without writing would leave them
  // equal; two real 16-byte draws practically never are.
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

}  // namespace
}  // namespace talmeric
