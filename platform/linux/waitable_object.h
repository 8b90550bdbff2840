// The Linux backend's waitable object: what a HANDLE of platform/waits.h names there.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/waits.h"

namespace talmeric {

class waitable_object {
 public:
  waitable_object() = default;
  waitable_object(const waitable_object&) = delete;
  waitable_object& operator=(const waitable_object&) = delete;
  ~waitable_object();

  void signal();
  bool signalled() const;

 private:
  friend HANDLE CreateThread(std::function<void()> routine);
  friend DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, bool, DWORD, DWORD);

  // For a thread's handle: once signalled, waits for the thread to be gone.
  void join_thread();

  bool signalled_ = false;  // guarded by the process-wide wait lock
  std::mutex thread_lock_;
  std::thread thread_;  // the thread a CreateThread handle names, until joined
};

}  // namespace talmeric
