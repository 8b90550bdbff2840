#include "app/label_widgets.h"

#include <QColor>
#include <QFontMetrics>
#include <QPalette>
#include <QStringList>

#include "app/widget_text.h"

namespace talmeric {

namespace {

// CJK faces common on Linux, after the Windows names, so that the look does not depend
// on which one fontconfig would pick.
const QStringList& cjk_fallbacks() {
  static const QStringList faces{"SimSun",
                                 "NSimSun",
                                 "AR PL UMing CN",
                                 "AR PL UMing",
                                 "WenQuanYi Zen Hei",
                                 "Noto Sans CJK SC",
                                 "Noto Serif CJK SC",
                                 "Droid Sans Fallback"};
  return faces;
}

}  // namespace

QFont label_font(const label_look& look) {
  QFont font;
  QStringList families;
  // On a Chinese Windows system the default face of the GB2312 character set is 宋体 too;
  // the list differs only in naming it first for the labels that ask for it.
  if (look.song_typeface) families << QString::fromUtf8("宋体");
  families << cjk_fallbacks();
  font.setFamilies(families);
  font.setPixelSize(look.pixel_height);
  font.setWeight(QFont::Bold);
  font.setStyleStrategy(QFont::PreferDefault);
  return font;
}

QLabel* make_label(control c, QWidget* parent) {
  const control_layout& layout = layout_of(c);
  const label_look look = look_of(layout.style);
  auto* label = new QLabel(parent);
  label->setGeometry(layout.left, layout.top, layout.width, layout.height);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setMargin(0);
  label->setIndent(0);
  label->setFrameShape(QFrame::NoFrame);
  label->setAlignment((look.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
  label->setFont(label_font(look));
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, QColor::fromRgb(look.colour));
  label->setPalette(palette);
  label->setAutoFillBackground(true);
  return label;
}

QString visible_start(const QString& caption, const QFontMetrics& metrics, int width) {
  // Doubling from a short start keeps the measuring proportional to what shows.
  for (qsizetype take = 64; take < caption.size(); take *= 2) {
    if (take >= max_drawn_caption_units) return caption.left(max_drawn_caption_units);
    qsizetype end = take;
    if (caption.at(end - 1).isHighSurrogate()) ++end;
    const QString start = caption.left(end);
    if (metrics.horizontalAdvance(start) > width) return start;
  }
  return caption;
}

void show_caption(QLabel& label, const text& caption) {
  QString shown = to_qstring(caption);
  // One line: a line break in a caption is drawn as a space.
  for (QChar& ch : shown) {
    if (ch == u'\n' || ch == u'\r') ch = u' ';
  }
  // A left-aligned label shows the start of its caption and clips the rest: only the
  // start is handed to the label, so a caption of any length costs what fits.
  if (label.alignment() & Qt::AlignLeft) {
    shown = visible_start(shown, label.fontMetrics(), label.width());
  }
  label.setText(shown);
}

}  // namespace talmeric
