// The program's pictures, compiled in as PNG resources and decoded by the system's
// imaging component (WIC) into bitmaps of the size asked for.
#pragma once

#include "platform/win32/system_headers.h"

namespace talmeric::win32 {

// Resource numbers of the pictures (talmeric.rc).
enum picture_resource : int {
  START_PICTURE = 101,   // 按钮1, 250 x 50
  BUSY_PICTURE = 102,    // 按钮2, 250 x 50
  BANNER_PICTURE = 103,  // 图片框1, 728 x 128
  EMBLEM_PICTURE = 104,  // 图片框4, 48 x 48
};

// The picture drawn onto white at width x height; null when it cannot be decoded.
HBITMAP load_picture(picture_resource picture, int width, int height);

}  // namespace talmeric::win32
