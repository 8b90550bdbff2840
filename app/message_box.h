// The task-modal message box without owner window (MessageBoxA with MB_OK and
// MB_TASKMODAL): one OK button, no icon, shown and waited for.
#pragma once

#include <functional>

#include "text/text.h"

class QMessageBox;

namespace talmeric {

void show_message_box(const text& title, const text& body);

// Test seam: while set, the answer is given by calling answer with the box, fully set
// up, in place of waiting for the user. nullptr restores the normal wait.
void answer_message_boxes_for_tests(std::function<void(QMessageBox&)> answer);

}  // namespace talmeric
