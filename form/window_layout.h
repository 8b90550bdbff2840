// The main window's control table: kind, rectangle and look of every control, and the
// window's own size. Plain data, so that tests can read it without a display.
#pragma once

#include <cstdint>

#include "form/controls.h"

namespace talmeric {

// Outer size of the window as the form records it (frame and caption bar included).
inline constexpr int window_outer_width = 741;
inline constexpr int window_outer_height = 498;

// The client area that outer size leaves with a fixed 3-pixel border on each side and a
// 23-pixel caption bar. On Linux the frame belongs to the window manager, so the window
// is given this client size.
inline constexpr int window_client_width = 735;
inline constexpr int window_client_height = 469;

enum class control_kind { picture_box, image_button, label, edit_box, web_browser, timer };

// Label styles 1 to 4; none for every other kind.
enum class label_style { none, style1, style2, style3, style4 };

struct control_layout {
  control id;
  control_kind kind;
  int left;  // from the client area's left edge (图片框4: from its parent 图片框1)
  int top;
  int width;
  int height;
  label_style style;
};

const control_layout& layout_of(control c);

// How a label style draws its caption.
struct label_look {
  bool centred;          // else left-aligned
  std::uint32_t colour;  // 0xRRGGBB
  int pixel_height;
  bool song_typeface;  // "宋体"; else the system's default face for GB2312
};

label_look look_of(label_style style);

}  // namespace talmeric
