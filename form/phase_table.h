// The controls whose role the program's logic names, and the phase table: each phase's
// thread count, heading and summary label, and each slot's row.
#pragma once

#include <array>

#include "form/controls.h"

namespace talmeric {

inline constexpr control final_score_label = control::标签13;
inline constexpr control processor_count_label = control::标签30;
inline constexpr control start_button = control::按钮1;
inline constexpr control running_button = control::按钮2;
inline constexpr control count_timer = control::时钟1;
inline constexpr control reload_timer = control::时钟2;
inline constexpr control presence_browser = control::超文本浏览框1;
inline constexpr control fragment_box = control::编辑框1;

// One slot's row: its name, status and score labels.
struct slot_row {
  control name;
  control status;
  control score;
};

inline constexpr std::array<slot_row, 8> slot_rows{{
    {control::标签1, control::标签5, control::线程1得分},
    {control::标签2, control::标签6, control::线程2得分},
    {control::标签3, control::标签7, control::线程3得分},
    {control::标签4, control::标签8, control::线程4得分},
    {control::标签14, control::标签15, control::线程5得分},
    {control::标签25, control::标签22, control::线程6得分},
    {control::标签26, control::标签23, control::线程7得分},
    {control::标签27, control::标签24, control::线程8得分},
}};

// One phase: slots 1 to threads run at once; their scores add up into summary.
struct phase {
  int threads;
  control heading;
  control summary;
};

inline constexpr std::array<phase, 4> phases{{
    {1, control::标签16, control::标签21},
    {2, control::标签17, control::标签20},
    {4, control::标签18, control::标签19},
    {8, control::标签28, control::标签29},
}};

// The phase of that many threads; the eight-thread phase for any other count.
constexpr const phase& phase_of(int threads) {
  for (const phase& p : phases) {
    if (p.threads == threads) return p;
  }
  return phases.back();
}

}  // namespace talmeric
