// The labels of the main window: plain-text QLabels drawn in one of the four styles.
#pragma once

#include <QFont>
#include <QLabel>

#include "app/window_layout.h"
#include "text/text.h"

namespace talmeric {

// The font of a label style: bold, pixel height, and a family list that reaches a CJK
// face on any Linux system whatever its font configuration.
QFont label_font(const label_look& look);

// A label for the control, placed and styled from its layout, caption still empty.
QLabel* make_label(control c, QWidget* parent);

// Shows caption on the label on one line, as plain text.
void show_caption(QLabel& label, const text& caption);

}  // namespace talmeric
