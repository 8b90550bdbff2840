/*
 * Holds one table row per control with its id, form name and starting caption, and answers lookups
 * from it. A control's enum value is its row number, so lookups index the table directly without
 * searching. The rows therefore have to follow the enum's order: a new control needs its row at
 * the matching position and control_count raised with it.
 */
#include "form/controls.h"

#include "text/gbk_literal.h"

namespace talmeric {

namespace {

// The id is not consulted by the name and caption lookups, which go by position alone: 标签5 has the
// value 12 and gets whatever stands in row 12. Two swapped rows would exchange their names and
// captions.
struct control_entry {
  control id;
  std::string_view name;
  // A function instead of a text, so the table holds plain pointers and a caption is fetched only
  // when asked for. It returns a reference, so what it refers to must outlive the call.
  const text& (*caption)();
};

// Stands in for controls that start without a caption, so initial_caption can call the pointer
// without a null test. The static keeps the returned reference valid.
const text& none() {
  static const text empty;
  return empty;
}

// Pastes the _gbk suffix onto the literal and wraps it in a lambda. The lambda captures nothing,
// which is what lets it convert to the function pointer in control_entry.
#define TALMERIC_CAPTION(literal) []() -> const text& { return literal##_gbk; }

// clang-format off
const std::array<control_entry, control_count> entries{{
  {control::图片框1, "图片框1", none},
  {control::图片框4, "图片框4", none},
  {control::按钮1, "按钮1", none},
  {control::按钮2, "按钮2", none},
  {control::标签32, "标签32", none},
  {control::标签33, "标签33", none},
  {control::标签35, "标签35", TALMERIC_CAPTION("当前使用人数：")},
  {control::标签34, "标签34", none},
  {control::标签9, "标签9", TALMERIC_CAPTION("线程名")},
  {control::标签10, "标签10", TALMERIC_CAPTION("状态")},
  {control::标签11, "标签11", TALMERIC_CAPTION("得分")},
  {control::标签1, "标签1", TALMERIC_CAPTION("线程1:")},
  {control::标签5, "标签5", TALMERIC_CAPTION("准备就绪")},
  {control::线程1得分, "线程1得分", TALMERIC_CAPTION("0")},
  {control::标签2, "标签2", TALMERIC_CAPTION("线程2:")},
  {control::标签6, "标签6", TALMERIC_CAPTION("准备就绪")},
  {control::线程2得分, "线程2得分", TALMERIC_CAPTION("0")},
  {control::标签3, "标签3", TALMERIC_CAPTION("线程3:")},
  {control::标签7, "标签7", TALMERIC_CAPTION("准备就绪")},
  {control::线程3得分, "线程3得分", TALMERIC_CAPTION("0")},
  {control::标签4, "标签4", TALMERIC_CAPTION("线程4:")},
  {control::标签8, "标签8", TALMERIC_CAPTION("准备就绪")},
  {control::线程4得分, "线程4得分", TALMERIC_CAPTION("0")},
  {control::标签14, "标签14", TALMERIC_CAPTION("线程5:")},
  {control::标签15, "标签15", TALMERIC_CAPTION("准备就绪")},
  {control::线程5得分, "线程5得分", TALMERIC_CAPTION("0")},
  {control::标签25, "标签25", TALMERIC_CAPTION("线程6:")},
  {control::标签22, "标签22", TALMERIC_CAPTION("准备就绪")},
  {control::线程6得分, "线程6得分", TALMERIC_CAPTION("0")},
  {control::标签26, "标签26", TALMERIC_CAPTION("线程7:")},
  {control::标签23, "标签23", TALMERIC_CAPTION("准备就绪")},
  {control::线程7得分, "线程7得分", TALMERIC_CAPTION("0")},
  {control::标签27, "标签27", TALMERIC_CAPTION("线程8:")},
  {control::标签24, "标签24", TALMERIC_CAPTION("准备就绪")},
  {control::线程8得分, "线程8得分", TALMERIC_CAPTION("0")},
  {control::标签31, "标签31", TALMERIC_CAPTION("CPU核心数:")},
  {control::标签30, "标签30", none},
  {control::标签16, "标签16", TALMERIC_CAPTION("单线程得分:")},
  {control::标签21, "标签21", TALMERIC_CAPTION("0")},
  {control::标签17, "标签17", TALMERIC_CAPTION("双线程得分:")},
  {control::标签20, "标签20", TALMERIC_CAPTION("0")},
  {control::标签18, "标签18", TALMERIC_CAPTION("四线程得分:")},
  {control::标签19, "标签19", TALMERIC_CAPTION("0")},
  {control::标签28, "标签28", TALMERIC_CAPTION("八线程得分:")},
  {control::标签29, "标签29", TALMERIC_CAPTION("0")},
  {control::标签12, "标签12", TALMERIC_CAPTION("最终得分:")},
  {control::标签13, "标签13", TALMERIC_CAPTION("0")},
  {control::编辑框1, "编辑框1", none},
  {control::超文本浏览框1, "超文本浏览框1", none},
  {control::时钟1, "时钟1", none},
  {control::时钟2, "时钟2", none},
}};
// clang-format on

#undef TALMERIC_CAPTION

}  // namespace

const std::array<control, control_count>& all_controls() {
  // Built from the table on the first call; initialisation of a local static is thread-safe, and
  // later calls return the same array.
  static const auto list = [] {
    std::array<control, control_count> ids{};
    for (std::size_t i = 0; i < control_count; ++i) ids[i] = entries[i].id;
    return ids;
  }();
  return list;
}

// The view refers to a string literal, so it stays valid for the life of the process.
std::string_view control_name(control c) {
  return entries[index_of(c)].name;
}

const text& initial_caption(control c) {
  return entries[index_of(c)].caption();
}

// 按钮2 has the same rectangle as 按钮1 in the window layout, so showing both at the start would put
// one on top of the other.
bool initially_visible(control c) {
  return c != control::按钮2;
}

}  // namespace talmeric
