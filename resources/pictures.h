// The program's pictures, compiled in as Qt resources.
#pragma once

#include <QString>
#include <array>

namespace talmeric {

// Start picture of 按钮1 and busy picture of 按钮2, 250 x 50.
QString start_picture_path();
QString busy_picture_path();
// Banner of 图片框1, 728 x 128.
QString banner_picture_path();
// Emblem of 图片框4, 48 x 48.
QString emblem_picture_path();

// The window icon: the emblem in each of these sizes, square.
inline constexpr std::array<int, 7> window_icon_sizes{16, 32, 48, 64, 72, 96, 128};
QString window_icon_path(int size);

}  // namespace talmeric
