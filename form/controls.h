// The main window's controls, named by their form names, in the order of the window's
// control table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace talmeric {

enum class control : int {
  图片框1,
  图片框4,
  按钮1,
  按钮2,
  标签32,
  标签33,
  标签35,
  标签34,
  标签9,
  标签10,
  标签11,
  标签1,
  标签5,
  线程1得分,
  标签2,
  标签6,
  线程2得分,
  标签3,
  标签7,
  线程3得分,
  标签4,
  标签8,
  线程4得分,
  标签14,
  标签15,
  线程5得分,
  标签25,
  标签22,
  线程6得分,
  标签26,
  标签23,
  线程7得分,
  标签27,
  标签24,
  线程8得分,
  标签31,
  标签30,
  标签16,
  标签21,
  标签17,
  标签20,
  标签18,
  标签19,
  标签28,
  标签29,
  标签12,
  标签13,
  编辑框1,
  超文本浏览框1,
  时钟1,
  时钟2,
};

inline constexpr std::size_t control_count = 51;

constexpr std::size_t index_of(control c) {
  return static_cast<std::size_t>(c);
}

// Every control, in table order.
const std::array<control, control_count>& all_controls();

// The form name as written in source (UTF-8), for messages and tests.
std::string_view control_name(control c);

// The caption (labels) a control has when the window is created; empty for the others.
const text& initial_caption(control c);

// Whether the control is shown when the window is created (all but 按钮2).
bool initially_visible(control c);

}  // namespace talmeric
