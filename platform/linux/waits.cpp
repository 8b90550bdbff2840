#include "platform/linux/waitable_object.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/message_queue.h"
#include "platform/threads.h"

namespace talmeric {

namespace {

// One lock and one condition for every waitable: signals are rare, waits are few. Both
// are never destroyed, since threads may still signal while the process ends.
std::mutex& wait_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::condition_variable& wait_condition() {
  static auto* condition = new std::condition_variable;
  return *condition;
}

// How often the message queue's own thread wakes to dispatch what its window system has
// queued.
constexpr std::chrono::milliseconds message_poll_period(10);

}  // namespace

waitable_object::~waitable_object() {
  // The last share may go with the thread's own routine: a thread nobody joined is let go.
  if (thread_.joinable()) thread_.detach();
}

void waitable_object::signal() {
  {
    std::lock_guard lock(wait_lock());
    signalled_ = true;
  }
  wait_condition().notify_all();
}

bool waitable_object::signalled() const {
  std::lock_guard lock(wait_lock());
  return signalled_;
}

void waitable_object::join_thread() {
  std::lock_guard lock(thread_lock_);
  if (thread_.joinable()) thread_.join();
}

HANDLE CreateThread(std::function<void()> routine) {
  HANDLE handle = std::make_shared<waitable_object>();
  std::optional<std::thread> thread =
      start_thread([handle, routine = std::move(routine)]() mutable {
        routine();
        routine = nullptr;  // what the routine holds is released before the end is announced
        handle->signal();
      });
  if (!thread) return nullptr;
  std::lock_guard lock(handle->thread_lock_);
  handle->thread_ = std::move(*thread);
  return handle;
}

void CloseHandle(HANDLE& handle) {
  handle.reset();
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool wait_all,
                                DWORD milliseconds, DWORD wake_mask) {
  if (count == 0 || handles == nullptr || wait_all) return WAIT_FAILED;
  for (DWORD i = 0; i < count; ++i) {
    if (!handles[i]) return WAIT_FAILED;
  }
  const bool polls_messages = wake_mask != 0 && calling_thread_owns_message_queue();
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(wait_lock());
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      if (handles[i]->signalled_) {
        lock.unlock();
        // The routine has returned; what is left of the thread ends without waiting on
        // anything, so this join is short.
        handles[i]->join_thread();
        return WAIT_OBJECT_0 + i;
      }
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (milliseconds != INFINITE && waited >= limit) return WAIT_TIMEOUT;
    auto slice = milliseconds == INFINITE ? std::chrono::steady_clock::duration::max()
                                          : std::chrono::steady_clock::duration(limit - waited);
    if (polls_messages) {
      if (waited >= message_poll_period) return WAIT_OBJECT_0 + count;
      slice = std::min(slice, std::chrono::steady_clock::duration(message_poll_period - waited));
    }
    if (slice == std::chrono::steady_clock::duration::max()) {
      wait_condition().wait(lock);
    } else {
      wait_condition().wait_for(lock, slice);
    }
  }
}

}  // namespace talmeric
