/*
 * Gives the fixed Qt resource paths of the pictures; nothing here checks that a picture exists, so
 * window_icon_path returns a path even for a size outside window_icon_sizes.
 */
#include "resources/pictures.h"

namespace talmeric {

QString start_picture_path() {
  return QStringLiteral(":/talmeric/pictures/start.png");
}

QString busy_picture_path() {
  return QStringLiteral(":/talmeric/pictures/busy.png");
}

QString banner_picture_path() {
  return QStringLiteral(":/talmeric/pictures/banner.png");
}

QString emblem_picture_path() {
  return QStringLiteral(":/talmeric/pictures/emblem.png");
}

QString window_icon_path(int size) {
  return QStringLiteral(":/talmeric/icons/talmeric-%1.png").arg(size);
}

}  // namespace talmeric
