/*
 * Supplies the fixed place, kind and label style of each control, and the look that belongs to a
 * style. layout_of indexes the table by the control's enum value, so the rows must stand in enum
 * order, which is checked at compile time. A label's appearance takes two steps: its row names a
 * style, and look_of turns that style into concrete values.
 */
#include "form/window_layout.h"

#include <array>

namespace talmeric {

namespace {

using enum control_kind;
using k = control;
// These short names keep each table row on one line. Rows that are not labels carry none.
constexpr label_style none = label_style::none;
constexpr label_style s1 = label_style::style1;
constexpr label_style s2 = label_style::style2;
constexpr label_style s3 = label_style::style3;
constexpr label_style s4 = label_style::style4;

// clang-format off
constexpr std::array<control_layout, control_count> table{{
  {k::图片框1, picture_box, 0, 0, 736, 128, none},
  {k::图片框4, picture_box, 686, -1, 48, 48, none},
  {k::按钮1, image_button, 432, 392, 250, 50, none},
  {k::按钮2, image_button, 432, 392, 250, 50, none},
  {k::标签32, label, 8, 136, 304, 24, s1},
  {k::标签33, label, 8, 160, 304, 24, s1},
  {k::标签35, label, 8, 184, 96, 24, s1},
  {k::标签34, label, 104, 184, 208, 24, s1},
  {k::标签9, label, 48, 232, 100, 16, s2},
  {k::标签10, label, 160, 232, 100, 16, s2},
  {k::标签11, label, 272, 232, 100, 16, s3},
  {k::标签1, label, 48, 256, 100, 16, s2},
  {k::标签5, label, 160, 256, 100, 16, s2},
  {k::线程1得分, label, 272, 256, 100, 16, s3},
  {k::标签2, label, 48, 280, 100, 16, s2},
  {k::标签6, label, 160, 280, 100, 16, s2},
  {k::线程2得分, label, 272, 280, 100, 16, s3},
  {k::标签3, label, 48, 304, 100, 16, s2},
  {k::标签7, label, 160, 304, 100, 16, s2},
  {k::线程3得分, label, 272, 304, 100, 16, s3},
  {k::标签4, label, 48, 328, 100, 16, s2},
  {k::标签8, label, 160, 328, 100, 16, s2},
  {k::线程4得分, label, 272, 328, 100, 16, s3},
  {k::标签14, label, 48, 352, 100, 16, s2},
  {k::标签15, label, 160, 352, 100, 16, s2},
  {k::线程5得分, label, 272, 352, 100, 16, s3},
  {k::标签25, label, 48, 376, 100, 16, s2},
  {k::标签22, label, 160, 376, 100, 16, s2},
  {k::线程6得分, label, 272, 376, 100, 16, s3},
  {k::标签26, label, 48, 400, 100, 16, s2},
  {k::标签23, label, 160, 400, 100, 16, s2},
  {k::线程7得分, label, 272, 400, 100, 16, s3},
  {k::标签27, label, 48, 424, 100, 16, s2},
  {k::标签24, label, 160, 424, 100, 16, s2},
  {k::线程8得分, label, 272, 424, 100, 16, s3},
  {k::标签31, label, 448, 240, 100, 16, s2},
  {k::标签30, label, 560, 240, 100, 16, s2},
  {k::标签16, label, 448, 264, 100, 16, s2},
  {k::标签21, label, 560, 264, 100, 16, s2},
  {k::标签17, label, 448, 288, 100, 16, s2},
  {k::标签20, label, 560, 288, 100, 16, s2},
  {k::标签18, label, 448, 312, 100, 16, s2},
  {k::标签19, label, 560, 312, 100, 16, s2},
  {k::标签28, label, 448, 336, 100, 16, s2},
  {k::标签29, label, 560, 336, 100, 16, s2},
  {k::标签12, label, 448, 360, 100, 16, s2},
  {k::标签13, label, 560, 360, 100, 16, s4},
  {k::编辑框1, edit_box, 792, 16, 184, 136, none},
  {k::超文本浏览框1, web_browser, 792, 176, 240, 208, none},
  {k::时钟1, timer, 392, 152, 26, 26, none},
  {k::时钟2, timer, 448, 160, 26, 26, none},
}};
// clang-format on

constexpr bool table_in_control_order() {
  // Compares each row's id with its position: 图片框4 has the value 1 and must be row 1. A forgotten
  // row is caught too, since the array's unfilled last element has id 0, which does not match its
  // position.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (index_of(table[i].id) != i) return false;
  }
  return true;
}
// Stops the build when a control is added to the enum or moved there without the same change in
// the table, instead of letting layout_of return another control's place.
static_assert(table_in_control_order());

// Red is in the high byte, the reverse of a Win32 COLORREF, where this same number would be blue.
constexpr std::uint32_t red = 0xFF0000;
constexpr std::uint32_t black = 0x000000;

}  // namespace

// The reference points into the constant table and stays valid for the whole process.
const control_layout& layout_of(control c) {
  return table[index_of(c)];
}

// Styles 2 and 4 differ only in colour, and styles 3 and 4 only in the last value, so a change to
// one usually has to be weighed against its neighbour.
label_look look_of(label_style style) {
  switch (style) {
    case label_style::style1:
      return {false, red, 12, false};
    case label_style::style2:
      return {true, black, 16, true};
    case label_style::style3:
      return {true, red, 16, false};
    case label_style::style4:
      return {true, red, 16, true};
    // Listed without a value of its own: it leaves the switch and shares the result below with any
    // number outside the enum's named styles.
    case label_style::none:
      break;
  }
  // Same as style1 but in black. It also gives the function a result on each path.
  return {false, black, 12, false};
}

}  // namespace talmeric
