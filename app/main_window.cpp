#include "app/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "app/image_button.h"
#include "app/label_widgets.h"
#include "app/widget_text.h"
#include "bench/phase_controller.h"
#include "display/online_count.h"
#include "form/settings.h"
#include "form/window_layout.h"
#include "platform/linux/windows/browser_control.h"
#include "platform/linux/windows/window_registry.h"
#include "resources/pictures.h"
#include "text/gbk_literal.h"

namespace talmeric {

namespace {

QRect rect_of(const control_layout& layout) {
  return QRect(layout.left, layout.top, layout.width, layout.height);
}

QLabel* make_picture_box(const control_layout& layout, const QString& picture, QWidget* parent) {
  auto* box = new QLabel(parent);
  box->setGeometry(rect_of(layout));
  box->setFrameShape(QFrame::NoFrame);
  box->setScaledContents(true);
  box->setPixmap(QPixmap(picture));
  return box;
}

QPlainTextEdit* make_edit_box(const control_layout& layout, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setGeometry(rect_of(layout));
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  edit->setLineWidth(2);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, Qt::white);
  edit->setPalette(palette);
  return edit;
}

QIcon window_icon() {
  QIcon icon;
  for (int size : window_icon_sizes) icon.addFile(window_icon_path(size), QSize(size, size));
  return icon;
}

}  // namespace

main_window::main_window() : QWidget(nullptr) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(to_qstring("CPU能力测试 TALMERIC"_gbk));
  setWindowIcon(window_icon());
  setFixedSize(window_client_width, window_client_height);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);

  create_controls();
  open_control_model(this);
  for (control c : all_controls()) {
    if (widgets_[index_of(c)] == nullptr) continue;
    refresh_visible(c);
    if (layout_of(c).kind == control_kind::label) refresh_caption(c);
  }
  // The browser's design-time address: it starts loading at its creation.
  browser_->navigate(QUrl::fromUserInput(to_qstring(presence_page_address())));
}

main_window::~main_window() {
  close_control_model();
}

void main_window::create_controls() {
  for (control c : all_controls()) {
    const control_layout& layout = layout_of(c);
    QWidget*& widget = widgets_[index_of(c)];
    switch (layout.kind) {
      case control_kind::label:
        widget = make_label(c, this);
        break;
      case control_kind::picture_box:
        // 图片框4 lies inside 图片框1, which comes first in the table.
        widget = c == control::图片框4 ? make_picture_box(layout, emblem_picture_path(),
                                                          widgets_[index_of(control::图片框1)])
                                       : make_picture_box(layout, banner_picture_path(), this);
        break;
      case control_kind::image_button: {
        const bool start = c == control::按钮1;
        auto* button =
            new image_button(QPixmap(start ? start_picture_path() : busy_picture_path()), this);
        button->setGeometry(rect_of(layout));
        if (start) connect(button, &QAbstractButton::clicked, this, &start_benchmark);
        widget = button;
        break;
      }
      case control_kind::edit_box:
        edit_box_ = make_edit_box(layout, this);
        widget = edit_box_;
        break;
      case control_kind::web_browser:
        browser_ = new browser_control(this);
        browser_->setGeometry(rect_of(layout));
        widget = browser_;
        break;
      case control_kind::timer: {
        auto* timer = new QTimer(this);
        timer->setSingleShot(false);
        // Ticks at the period set, as a window timer does; Qt's default coarse timers
        // may fire up to 5 % early or late.
        timer->setTimerType(Qt::PreciseTimer);
        if (c == control::时钟1) {
          connect(timer, &QTimer::timeout, this, &update_online_count);
        } else {
          connect(timer, &QTimer::timeout, this, &refresh_presence_page);
        }
        timers_[index_of(c)] = timer;
        break;
      }
    }
  }
}

void main_window::centre_on_screen() {
  const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (on == nullptr) return;
  // Before the window is first shown the frame is not known yet: take the form's outer
  // size for it.
  QSize outer = frameGeometry().size();
  if (!isVisible() || outer == size()) outer = QSize(window_outer_width, window_outer_height);
  QRect frame(QPoint(0, 0), outer);
  frame.moveCenter(on->availableGeometry().center());
  move(frame.topLeft());
}

void main_window::refresh_caption(control c) {
  if (auto* label = qobject_cast<QLabel*>(widgets_[index_of(c)]);
      label != nullptr && layout_of(c).kind == control_kind::label) {
    show_caption(*label, get_caption(c));
  }
}

void main_window::refresh_visible(control c) {
  if (QWidget* widget = widgets_[index_of(c)]) widget->setVisible(is_visible(c));
}

void main_window::start_timer(control timer, std::int32_t period_ms) {
  if (QTimer* t = timers_[index_of(timer)]) t->start(period_ms);
}

void main_window::stop_timer(control timer) {
  if (QTimer* t = timers_[index_of(timer)]) t->stop();
}

void main_window::navigate(control browser, const text& address) {
  if (browser != control::超文本浏览框1 || browser_ == nullptr) return;
  // Loading the address shown already loads it again.
  browser_->navigate(QUrl::fromUserInput(to_qstring(address)));
}

void main_window::show_edit_content(control edit, const text& content) {
  // The box shows the top of its text; the control model keeps the whole. Only a start
  // that fills the box is laid out, so a long text costs what can show.
  if (edit != control::编辑框1 || edit_box_ == nullptr) return;
  const QString shown = leading_units(to_qstring(content), max_drawn_edit_units);
  // The count's tick writes the same text every second: laying the box out again would
  // change nothing. A text with line breaks reads back otherwise and is set again.
  if (edit_box_->document()->toRawText() != shown) edit_box_->setPlainText(shown);
}

HWND main_window::window_handle(control c) {
  QWidget* widget = widgets_[index_of(c)];
  return widget != nullptr ? window_handle_of(widget) : 0;
}

void main_window::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closed();
}

}  // namespace talmeric
