#include "app/image_button.h"

#include <QPainter>
#include <QPalette>

namespace talmeric {

image_button::image_button(const QPixmap& picture, QWidget* parent)
    : QAbstractButton(parent), picture_(picture) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

QSize image_button::sizeHint() const {
  return picture_.isNull() ? QSize(250, 50) : picture_.deviceIndependentSize().toSize();
}

void image_button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect();
  // While pressed the picture moves down and right by one pixel, as a flat button does.
  const int shift = isDown() ? 1 : 0;
  painter.fillRect(area, palette().color(QPalette::Button));
  if (!picture_.isNull()) {
    const QSize size = picture_.deviceIndependentSize().toSize();
    const QPoint corner((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    painter.drawPixmap(corner + QPoint(shift, shift), picture_);
  }
  // The thin border is drawn over the picture's outermost pixels.
  painter.setPen(palette().color(isDown() ? QPalette::Dark : QPalette::Mid));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
}

}  // namespace talmeric
