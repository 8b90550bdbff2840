/*
 * Builds a plain-text, application-modal box on the stack, then blocks in exec or, when a callback
 * is stored, lets that stand in for the user.
 */
#include "app/message_box.h"

#include <QMessageBox>

#include "app/widget_text.h"

namespace talmeric {

namespace {

std::function<void(QMessageBox&)>& test_answer() {
  static std::function<void(QMessageBox&)> answer;
  return answer;
}

}  // namespace

void show_message_box(const text& title, const text& body) {
  QMessageBox box(QMessageBox::NoIcon, to_qstring(title), to_qstring(body), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  if (test_answer()) {
    // The box is destroyed on return, so the callback must not keep the reference.
    test_answer()(box);
    return;
  }
  box.exec();
}

void answer_message_boxes_for_tests(std::function<void(QMessageBox&)> answer) {
  test_answer() = std::move(answer);
}

}  // namespace talmeric
