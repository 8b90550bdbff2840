// The labels of the main window: plain-text QLabels drawn in one of the four styles.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QLabel>

#include "form/window_layout.h"
#include "text/text.h"

namespace talmeric {

// The font of a label style: bold, pixel height, and a family list that reaches a CJK
// face on any Linux system whatever its font configuration.
QFont label_font(const label_look& look);

// A label for the control, placed and styled from its layout, caption still empty.
QLabel* make_label(control c, QWidget* parent);

// The most of a caption a label ever draws, in UTF-16 code units.
inline constexpr qsizetype max_drawn_caption_units = 4096;

// The start of caption that covers width pixels in the font of metrics and a little
// more (the whole caption when it is narrower), at most max_drawn_caption_units long.
QString visible_start(const QString& caption, const QFontMetrics& metrics, int width);

// Shows caption on the label on one line, as plain text. A left-aligned label is given
// only the start of a caption that is wider than itself; get_caption keeps it whole.
void show_caption(QLabel& label, const text& caption);

}  // namespace talmeric
