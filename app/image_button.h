// A flat button that shows only its picture: a thin border, no caption, no focus
// rectangle, and the same picture while the mouse is over it.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace talmeric {

class image_button final : public QAbstractButton {
  Q_OBJECT

 public:
  image_button(const QPixmap& picture, QWidget* parent);

  const QPixmap& picture() const { return picture_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

}  // namespace talmeric
