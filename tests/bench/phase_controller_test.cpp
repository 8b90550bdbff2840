// The start command and the phase controller. The tests stand in for the workers: a
// launcher records which slots start, and a "finished" worker writes its score caption,
// sets its flag and posts its request, as a real worker does last.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchmark_worker.h"
#include "bench/phase_controller.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "tests/bench/bench_fixture.h"
#include "text/numbers.h"

namespace talmeric {
namespace {

using testing::bench_test;

std::vector<int> launched;
int failing_slot = 0;

// Phases reported to the listener, with the final score as it read at the time.
std::vector<std::pair<int, text>> ended_phases;

void record_phase(int threads) {
  ended_phases.emplace_back(threads, get_caption(control::标签13));
}

bool recording_launcher(int slot) {
  if (slot == failing_slot) return false;
  launched.push_back(slot);
  return true;
}

class phase_controller : public bench_test {
 protected:
  void SetUp() override {
    bench_test::SetUp();
    launched.clear();
    failing_slot = 0;
    ended_phases.clear();
    set_worker_launcher_for_tests(&recording_launcher);
  }

  void TearDown() override {
    set_phase_listener(nullptr);
    bench_test::TearDown();
  }

  static void finish(int slot, std::int32_t score) {
    set_caption(score_label(slot), format_integer(score));
    slot_done(slot).store(1, std::memory_order_release);
    post_to_ui_thread(advance_phase);
  }

  // Every worker of the phase finishes in the same instant: all flags are set before
  // the controller serves the first of their requests.
  static void finish_in_a_burst(std::initializer_list<std::int32_t> scores) {
    int slot = 1;
    for (std::int32_t score : scores) finish(slot++, score);
    queue().run_all();
  }

  // Runs the phases of the worked example (1, 2 and 4 threads) from the start command.
  void run_first_three_phases() {
    start_benchmark();
    finish_in_a_burst({2844});
    finish_in_a_burst({2800, 2790});
    finish_in_a_burst({2700, 2710, 2690, 2705});
  }

  int caption_writes(control c) const { return view.caption_updates[index_of(c)]; }

  static text caption(control c) { return get_caption(c); }
};

TEST_F(phase_controller, StartCommandSwapsTheButtonsAndStartsSlotOne) {
  start_benchmark();
  EXPECT_FALSE(is_visible(control::按钮1));
  EXPECT_TRUE(is_visible(control::按钮2));
  EXPECT_EQ(run_mode, 1);
  EXPECT_EQ(launched, std::vector<int>({1}));
}

TEST_F(phase_controller, StandardWorkedExample) {
  set_caption(control::标签30, text("4"));
  start_benchmark();

  finish_in_a_burst({2844});
  EXPECT_EQ(caption(control::标签21), text("2844"));
  EXPECT_EQ(run_mode, 2);

  finish_in_a_burst({2800, 2790});
  EXPECT_EQ(caption(control::标签20), text("5590"));
  EXPECT_EQ(run_mode, 4);

  finish_in_a_burst({2700, 2710, 2690, 2705});
  EXPECT_EQ(caption(control::标签19), text("10805"));
  EXPECT_EQ(caption(control::标签29), text("0"));
  EXPECT_EQ(caption(control::标签13), text("19239"));
  EXPECT_EQ(run_mode, 4);
  EXPECT_TRUE(is_visible(control::按钮1));
  EXPECT_FALSE(is_visible(control::按钮2));
  EXPECT_EQ(launched, std::vector<int>({1, 1, 2, 1, 2, 3, 4}));
}

TEST_F(phase_controller, EightCoreWorkedExample) {
  set_caption(control::标签30, text("8"));
  run_first_three_phases();
  EXPECT_EQ(caption(control::标签19), text("10805"));
  EXPECT_EQ(run_mode, 8);
  EXPECT_FALSE(is_visible(control::按钮1));
  EXPECT_EQ(caption(control::标签13), text("0"));

  finish_in_a_burst({1500, 1510, 1490, 1505, 1480, 1495, 1502, 1499});
  EXPECT_EQ(caption(control::标签29), text("11981"));
  EXPECT_EQ(caption(control::标签13), text("31220"));
  EXPECT_EQ(run_mode, 8);
  EXPECT_TRUE(is_visible(control::按钮1));
  EXPECT_FALSE(is_visible(control::按钮2));
  EXPECT_EQ(launched, std::vector<int>({1, 1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(phase_controller, AnyCountButExactlyEightRunsThreePhases) {
  for (const char* count : {"4", "16", "08", "8 ", "", "2"}) {
    SCOPED_TRACE(std::string("标签30 = '") + count + "'");
    launched.clear();
    set_caption(control::标签29, text("0"));
    set_caption(control::标签30, text(count));
    run_first_three_phases();
    EXPECT_EQ(caption(control::标签13), text("19239"));
    EXPECT_EQ(caption(control::标签29), text("0"));
    EXPECT_EQ(run_mode, 4);
    EXPECT_TRUE(is_visible(control::按钮1));
    EXPECT_EQ(launched, std::vector<int>({1, 1, 2, 1, 2, 3, 4}));
  }
}

// Captions are read back with parse_integer: an empty one or one without digits counts
// 0, a sum past the 32-bit range is written in full but reads back wrapped.
TEST_F(phase_controller, SumsReadScoreCaptionsAsIntegers) {
  set_caption(control::标签30, text("4"));
  set_caption(control::标签29, text("abc"));
  start_benchmark();
  finish_in_a_burst({2147483647});

  finish(1, 5);
  set_caption(control::线程2得分, text(""));
  slot_done(2).store(1, std::memory_order_release);
  post_to_ui_thread(advance_phase);
  queue().run_all();
  EXPECT_EQ(caption(control::标签20), text("5"));

  set_caption(control::标签20, text("4294967294"));
  finish_in_a_burst({1, 2, 3, 4});
  EXPECT_EQ(caption(control::标签19), text("10"));
  // 2147483647 + (4294967294 read as -2) + 10 + 0, added as doubles.
  EXPECT_EQ(caption(control::标签13), text("2147483655"));
}

// Requests served one at a time as the workers finish one after another: only the last
// worker of each phase moves the run on.
TEST_F(phase_controller, OnlyTheLastWorkerOfAPhaseMovesTheRunOn) {
  set_caption(control::标签30, text("8"));
  start_benchmark();
  finish(1, 100);
  queue().run_all();
  for (int phase : {2, 4, 8}) {
    SCOPED_TRACE(phase);
    ASSERT_EQ(run_mode, phase);
    for (int k = phase; k >= 1; --k) {
      const std::size_t started = launched.size();
      finish(k, 100);
      queue().run_all();
      if (k > 1) {
        EXPECT_EQ(run_mode, phase);
        EXPECT_EQ(launched.size(), started);
      }
    }
  }
  EXPECT_EQ(caption(control::标签13), text("1500"));
  EXPECT_TRUE(is_visible(control::按钮1));
}

// Every worker of each phase finishes in the same instant: each transition, and the end
// of the run, still happens exactly once.
TEST_F(phase_controller, BurstOfRequestsMovesEachPhaseOnce) {
  set_phase_listener(&record_phase);
  set_caption(control::标签30, text("8"));
  run_first_three_phases();
  finish_in_a_burst({1500, 1510, 1490, 1505, 1480, 1495, 1502, 1499});

  EXPECT_EQ(launched, std::vector<int>({1, 1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(caption_writes(control::标签21), 1);
  EXPECT_EQ(caption_writes(control::标签20), 1);
  EXPECT_EQ(caption_writes(control::标签19), 1);
  EXPECT_EQ(caption_writes(control::标签29), 1);
  EXPECT_EQ(caption_writes(control::标签13), 1);
  EXPECT_EQ(view.visible_updates[index_of(control::按钮1)], 2);
  const std::vector<std::pair<int, text>> phases{
      {1, text("0")}, {2, text("0")}, {4, text("0")}, {8, text("31220")}};
  EXPECT_EQ(ended_phases, phases);

  // Requests that come after the run has ended change nothing.
  post_to_ui_thread(advance_phase);
  queue().run_all();
  EXPECT_EQ(caption_writes(control::标签13), 1);
  EXPECT_EQ(launched.size(), 15u);
  EXPECT_EQ(ended_phases.size(), 4u);
}

// Leaves a run in the middle of its second phase, as a window closed mid-run would; the
// next test must not see it.
TEST_F(phase_controller, RunCutOffInItsSecondPhase) {
  start_benchmark();
  finish_in_a_burst({2844});
  EXPECT_EQ(run_mode, 2);
  EXPECT_EQ(launched, (std::vector<int>{1, 1, 2}));
}

// Every flag set, before any run of this test: the controller moves nothing, however a
// test before this one ended.
TEST_F(phase_controller, RequestsBeforeAnyRunChangeNothing) {
  for (int k = 1; k <= slot_count; ++k) slot_done(k).store(1);
  advance_phase();
  EXPECT_EQ(run_mode, 0);
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(caption(control::标签21), text("0"));
  EXPECT_EQ(caption(control::标签20), text("0"));
  EXPECT_EQ(caption(control::标签13), text("0"));
  EXPECT_EQ(caption_writes(control::按钮1) + view.visible_updates[index_of(control::按钮1)], 0);
}

// A second run: the flags left at 1 by the first never end a phase early, and the
// summary labels keep the first run's figures until their own phases end again.
TEST_F(phase_controller, SecondRunKeepsFirstResultsUntilOverwritten) {
  set_caption(control::标签30, text("4"));
  run_first_three_phases();
  ASSERT_EQ(caption(control::标签13), text("19239"));
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(slot_done(k).load(), 1);

  start_benchmark();
  post_to_ui_thread(advance_phase);  // a late request while slot 1 runs again
  queue().run_all();
  EXPECT_EQ(run_mode, 1);
  EXPECT_EQ(caption_writes(control::标签21), 1);

  finish_in_a_burst({3000});
  EXPECT_EQ(caption(control::标签21), text("3000"));
  EXPECT_EQ(caption(control::标签20), text("5590"));
  EXPECT_EQ(caption(control::标签19), text("10805"));
  EXPECT_EQ(caption(control::标签13), text("19239"));
  EXPECT_EQ(run_mode, 2);

  // Slot 2's flag is still 1 from the first run until start_slot cleared it.
  finish(1, 2900);
  queue().run_all();
  EXPECT_EQ(run_mode, 2);
  EXPECT_EQ(caption(control::标签20), text("5590"));

  finish(2, 2950);
  queue().run_all();
  EXPECT_EQ(caption(control::标签20), text("5850"));
  EXPECT_EQ(run_mode, 4);

  // Slots 3 and 4 still hold 1 from the first run: the phase waits for all four.
  finish(1, 1);
  finish(2, 1);
  queue().run_all();
  EXPECT_EQ(run_mode, 4);
  EXPECT_FALSE(is_visible(control::按钮1));
  EXPECT_EQ(caption(control::标签13), text("19239"));
}

// Thread creation fails for slot 1: the run ends at once with the start button back.
TEST_F(phase_controller, RunEndsWhenSlotOneCannotStart) {
  set_worker_launcher_for_tests(nullptr);
  fail_thread_creation_for_tests(true);
  start_benchmark();
  EXPECT_EQ(run_mode, 1);
  EXPECT_TRUE(is_visible(control::按钮1));
  EXPECT_FALSE(is_visible(control::按钮2));
  EXPECT_EQ(slot_done(1).load(), 0);
  EXPECT_EQ(caption(control::标签5), caption(control::标签6));  // still "准备就绪"

  post_to_ui_thread(advance_phase);
  queue().run_all();
  EXPECT_EQ(run_mode, 1);
  EXPECT_EQ(caption(control::标签21), text("0"));
}

// Thread creation fails for slot 2 of the dual phase: no later slot starts, and once
// slot 1 has finished the run ends with the start button back; a new run then works.
TEST_F(phase_controller, RunEndsOnceTheStartedWorkersOfAFailedPhaseFinish) {
  set_caption(control::标签30, text("4"));
  start_benchmark();
  finish_in_a_burst({2844});
  failing_slot = 3;
  finish_in_a_burst({2800, 2790});
  EXPECT_EQ(launched, std::vector<int>({1, 1, 2, 1, 2}));
  EXPECT_EQ(run_mode, 4);
  EXPECT_FALSE(is_visible(control::按钮1));
  EXPECT_TRUE(is_visible(control::按钮2));

  finish(2, 2000);
  queue().run_all();
  EXPECT_FALSE(is_visible(control::按钮1));

  finish(1, 2000);
  queue().run_all();
  EXPECT_TRUE(is_visible(control::按钮1));
  EXPECT_FALSE(is_visible(control::按钮2));
  EXPECT_EQ(run_mode, 4);
  EXPECT_EQ(caption(control::标签19), text("0"));
  EXPECT_EQ(caption(control::标签13), text("0"));

  failing_slot = 0;
  launched.clear();
  run_first_three_phases();
  EXPECT_EQ(caption(control::标签13), text("19239"));
  EXPECT_EQ(launched, std::vector<int>({1, 1, 2, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace talmeric
