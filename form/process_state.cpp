#include "form/process_state.h"

#include <array>

#include "page/page_document_helper.h"

namespace talmeric {

namespace {

// Each slot's entries on a cache line of their own, so that one worker's writes never
// disturb another worker's line.
struct alignas(64) slot_entry {
  std::atomic<std::int32_t> done{0};
  std::int32_t elapsed_ms = 0;
};

std::array<slot_entry, slot_count>& slots() {
  // Never destroyed: a worker may still run while the process ends.
  static auto* entries = new std::array<slot_entry, slot_count>;
  return *entries;
}

}  // namespace

std::int32_t run_mode = 0;
text online_count_text;
page_document_helper* page_helper = nullptr;

std::atomic<std::int32_t>& slot_done(int slot) {
  return slots()[slot - 1].done;
}

std::int32_t& slot_elapsed_ms(int slot) {
  return slots()[slot - 1].elapsed_ms;
}

void init_globals() {
  for (int k = 1; k <= slot_count; ++k) slot_elapsed_ms(k) = 0;
  page_helper = new page_document_helper();
}

void release_globals() {
  if (page_helper != nullptr) {
    page_helper->destroy();
    delete page_helper;
    page_helper = nullptr;
  }
  online_count_text = text();
}

}  // namespace talmeric
