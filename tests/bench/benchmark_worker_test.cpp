// The benchmark worker: result captions, the timed run with an injected tick count, the
// slots that run only on an eight-processor machine, and real workers side by side.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchmark_worker.h"
#include "bench/busy_loop.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "tests/bench/bench_fixture.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"

namespace talmeric {

// The loop count is part of what a score means: a change to it must not build.
static_assert(BUSY_LOOP_ITERATIONS == 1410065407);
namespace {

using testing::bench_test;

struct caption_case {
  std::int32_t elapsed_ms;
  const char* status;  // before "秒"
  const char* score;
};

class worker_captions : public bench_test {};

TEST_F(worker_captions, ElapsedTimesGiveTheirCaptions) {
  const caption_case cases[] = {
      {3516, "3.516", "2844"}, {1000, "1", "10000"},     {800, "0.8", "12500"},
      {3000, "3", "3333"},     {12345, "12.345", "810"}, {1, "0.001", "10000000"},
      {0, "0", "0"},
  };
  for (const caption_case& c : cases) {
    SCOPED_TRACE(c.elapsed_ms);
    show_slot_result(3, c.elapsed_ms);
    EXPECT_EQ(get_caption(control::标签7), text(c.status) + "秒"_gbk);
    EXPECT_EQ(get_caption(control::线程3得分), text(c.score));
  }
}

TEST_F(worker_captions, ScoreIsTenMillionOverTheMilliseconds) {
  for (std::int32_t ms : {1, 2, 3, 7, 999, 1001, 3516, 65536, 4999999, 5000000}) {
    EXPECT_EQ(slot_score(ms), 10000000 / ms) << ms;
  }
}

TEST_F(worker_captions, EachSlotWritesItsOwnRow) {
  const control rows[][2] = {
      {control::标签5, control::线程1得分},  {control::标签6, control::线程2得分},
      {control::标签7, control::线程3得分},  {control::标签8, control::线程4得分},
      {control::标签15, control::线程5得分}, {control::标签22, control::线程6得分},
      {control::标签23, control::线程7得分}, {control::标签24, control::线程8得分},
  };
  for (int k = 1; k <= slot_count; ++k) {
    show_slot_result(k, 1000 * k);
    EXPECT_EQ(get_caption(rows[k - 1][0]), format_integer(k) + "秒"_gbk);
    EXPECT_EQ(get_caption(rows[k - 1][1]), format_integer(10000 / k));
  }
}

// An injected tick count: the first reading gives start, every later one end. The first
// reading also records what the slot's row showed just before the loop.
struct scripted_ticks {
  static inline std::atomic<std::uint32_t> start{0};
  static inline std::atomic<std::uint32_t> end{0};
  static inline std::atomic<int> readings{0};
  static inline int watched_slot = 1;
  static inline text status_at_start;
  static inline text score_at_start;

  static void script(std::uint32_t first, std::uint32_t second, int slot) {
    start = first;
    end = second;
    readings = 0;
    watched_slot = slot;
  }
  static std::uint32_t read() {
    if (readings++ == 0) {
      status_at_start = get_caption(status_label(watched_slot));
      score_at_start = get_caption(score_label(watched_slot));
      return start;
    }
    return end;
  }
};

class timed_run : public bench_test {};

TEST_F(timed_run, ElapsedTimeIsTakenInWrapAroundArithmetic) {
  struct tick_case {
    std::uint32_t start;
    std::uint32_t end;
  };
  // The count wraps to 0 during the loop; the count passes 2^31 during the loop.
  const tick_case cases[] = {{4294967000u, 3220u}, {2147483000u, 2147486516u}};
  set_tick_source_for_tests(&scripted_ticks::read);
  for (const tick_case& c : cases) {
    SCOPED_TRACE(c.start);
    set_caption(control::线程1得分, text("1234"));
    scripted_ticks::script(c.start, c.end, 1);
    slot_done(1).store(1);

    run_slot(1);

    EXPECT_EQ(scripted_ticks::readings.load(), 2);
    EXPECT_EQ(scripted_ticks::status_at_start, "正在测试"_gbk);
    EXPECT_EQ(scripted_ticks::score_at_start, text("1234"));
    EXPECT_EQ(slot_elapsed_ms(1), 3516);
    EXPECT_EQ(get_caption(control::标签5), "3.516秒"_gbk);
    EXPECT_EQ(get_caption(control::线程1得分), text("2844"));
    EXPECT_EQ(slot_done(1).load(), 1);
  }
  EXPECT_EQ(queue().advance_requests(), 2);
}

class eight_core_slots : public bench_test {};

TEST_F(eight_core_slots, ReturnAtOnceUnlessTheProcessorCountIsExactlyEight) {
  set_tick_source_for_tests(&scripted_ticks::read);
  for (const char* count : {"4", "16", "08", "8 ", ""}) {
    for (int k = 5; k <= 8; ++k) {
      SCOPED_TRACE(std::string(count) + " slot " + std::to_string(k));
      set_caption(control::标签30, text(count));
      set_caption(status_label(k), text("before"));
      set_caption(score_label(k), text("77"));
      slot_elapsed_ms(k) = 77;
      slot_done(k).store(1);
      scripted_ticks::script(0, 0, k);

      run_slot(k);

      EXPECT_EQ(get_caption(status_label(k)), text("before"));
      EXPECT_EQ(get_caption(score_label(k)), text("77"));
      EXPECT_EQ(slot_elapsed_ms(k), 77);
      EXPECT_EQ(slot_done(k).load(), 1);
      EXPECT_EQ(scripted_ticks::readings.load(), 0);
    }
  }
  EXPECT_EQ(queue().advance_requests(), 0);
}

TEST_F(eight_core_slots, RunWhenTheProcessorCountIsEight) {
  set_caption(control::标签30, text("8"));
  set_tick_source_for_tests(&scripted_ticks::read);
  scripted_ticks::script(100, 900, 6);

  run_slot(6);

  EXPECT_EQ(scripted_ticks::status_at_start, "正在测试"_gbk);
  EXPECT_EQ(scripted_ticks::score_at_start, text("0"));
  EXPECT_EQ(get_caption(control::标签22), "0.8秒"_gbk);
  EXPECT_EQ(get_caption(control::线程6得分), text("12500"));
  EXPECT_EQ(slot_done(6).load(), 1);
  EXPECT_EQ(queue().advance_requests(), 1);
}

// Workers on threads of the platform layer that the test joins before it ends. A worker's
// thread is still ending just after its last post, and this is the program's last test:
// the test program would otherwise exit under it (the likely cause of a crash at exit
// seen once under Wine).
class real_workers : public bench_test {
 protected:
  void SetUp() override {
    bench_test::SetUp();
    set_worker_launcher_for_tests(&launch_joinable_worker);
  }
  void TearDown() override {
    for (std::thread& worker : started()) worker.join();
    started().clear();
    bench_test::TearDown();
  }

 private:
  static std::vector<std::thread>& started() {
    static std::vector<std::thread> threads;
    return threads;
  }
  static bool launch_joinable_worker(int slot) {
    std::optional<std::thread> worker = start_thread([slot] { run_slot(slot); });
    if (!worker) return false;
    started().push_back(std::move(*worker));  // start_slot runs on the test thread
    return true;
  }
};

// Two workers on their own threads with the real clock: each shows its own time and
// score, sets its own flag, and asks once for the phase controller.
TEST_F(real_workers, SlotsStartedTogetherEachShowTheirOwnResult) {
  ASSERT_TRUE(start_slot(1));
  ASSERT_TRUE(start_slot(2));
  ASSERT_TRUE(queue().wait_for_advance_requests(2));

  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(slot_done(k).load(std::memory_order_acquire), 1);
    const std::int32_t ms = slot_elapsed_ms(k);
    EXPECT_GE(ms, 0);
    EXPECT_EQ(get_caption(status_label(k)), format_double(ms / 1000.0) + "秒"_gbk);
    EXPECT_EQ(get_caption(score_label(k)), format_integer(slot_score(ms)));
  }
  queue().run_all();
  EXPECT_EQ(run_mode, 0);
  EXPECT_EQ(view.caption_updates[index_of(control::标签5)], 2);
  EXPECT_EQ(queue().advance_requests(), 2);
}

}  // namespace
}  // namespace talmeric
