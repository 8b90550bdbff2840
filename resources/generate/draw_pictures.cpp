// Draws the program's pictures and window icon into resources/pictures and
// resources/icons. Run once after changing a drawing, then commit the PNG files:
//
//   QT_QPA_PLATFORM=offscreen build/default/resources/talmeric-draw-pictures resources
//
// Everything here is drawn from scratch with QPainter; the noise is seeded, so the same
// fonts give the same pictures.
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The same seven sizes stand in window_icon_sizes in resources/pictures.h. The two lists must
// agree, because window_icon_path only formats a name and a size missing here gets no file.
constexpr std::array<int, 7> icon_sizes{16, 32, 48, 64, 72, 96, 128};

// A new QImage holds undefined pixels, so the fill is what makes the untouched parts transparent.
QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QFont font_of(const QStringList& families, double pixel_size, int weight) {
  QFont font;
  font.setFamilies(families);
  // Qt takes whole pixel sizes here, so a fraction is rounded: 22.5 becomes 23.
  font.setPixelSize(static_cast<int>(std::lround(pixel_size)));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// The first two families have the Chinese characters used on the buttons. The list is built once,
// on the first call.
const QStringList& round_faces() {
  static const QStringList faces{"WenQuanYi Zen Hei", "Noto Sans CJK SC", "DejaVu Sans"};
  return faces;
}

// A text outline centred in area.
QPainterPath centred_text(const QString& words, const QFont& font, const QRectF& area) {
  // The text is laid out from a baseline at the origin, then moved by the distance between the two
  // centres. It is the drawn outline that ends up centred, not the font's line height or advance
  // width.
  QPainterPath path;
  path.addText(0, 0, font, words);
  const QRectF bounds = path.boundingRect();
  path.translate(area.center() - bounds.center());
  return path;
}

// Letters with rounded corners: the outline filled and stroked with a round pen.
void draw_rounded_letters(QPainter& painter, const QPainterPath& letters, const QColor& colour,
                          double roundness) {
  // The pen straddles the outline, so half its width lies outside: a roundness of 0.9 thickens the
  // letters by 0.45 pixels on each side.
  painter.setPen(QPen(colour, roundness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(colour);
  painter.drawPath(letters);
}

// ---- Buttons: a blue gradient, light at the top, dark at the bottom.

void draw_button_background(QPainter& painter, const QRectF& area) {
  QLinearGradient fill(area.topLeft(), area.bottomLeft());
  fill.setColorAt(0.0, QColor(0x9C, 0xD2, 0xFF));
  // The two middle stops lie close together, which gives a visible break in the colour: on a
  // button 50 pixels high it falls between y 22.5 and 27.5.
  fill.setColorAt(0.45, QColor(0x3C, 0x8E, 0xE6));
  fill.setColorAt(0.55, QColor(0x1F, 0x6F, 0xD0));
  fill.setColorAt(1.0, QColor(0x0A, 0x3A, 0x86));
  painter.fillRect(area, fill);
  // A soft gloss over the upper half.
  QLinearGradient gloss(area.topLeft(), QPointF(area.left(), area.center().y()));
  gloss.setColorAt(0.0, QColor(255, 255, 255, 90));
  gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.fillRect(QRectF(area.left(), area.top(), area.width(), area.height() / 2), gloss);
}

QImage draw_button(const QString& words, double pixel_size) {
  QImage image = blank(250, 50);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(0, 0, 250, 50);
  draw_button_background(painter, area);
  // Moving both the top and the bottom edge down by one keeps the height and shifts the centre
  // from y 25 to y 26.
  const QPainterPath letters =
      centred_text(words, font_of(round_faces(), pixel_size, 700), area.adjusted(0, 1, 0, 1));
  // The shadow goes down first, shifted and with a wider pen, so that it shows past the white
  // letters. Restoring the painter keeps the shift from moving those letters too.
  painter.save();
  painter.translate(1.2, 1.6);
  draw_rounded_letters(painter, letters, QColor(0, 20, 60, 120), 1.6);
  painter.restore();
  draw_rounded_letters(painter, letters, Qt::white, 0.9);
  return image;
}

// ---- Banner: dark blue-grey stone.

class value_noise {
 public:
  // Fills the lattice from a linear congruential generator that relies on unsigned wrap-around.
  // The upper 24 bits fit a float exactly, so each value lies from 0 up to, but not including, 1.
  explicit value_noise(std::uint32_t seed) {
    for (float& v : lattice_) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    }
  }

  // Fractal noise in [0, 1].
  float at(float x, float y, int octaves) const {
    // Each octave has half the amplitude and twice the frequency of the one before. Dividing by
    // the summed weights, 1.875 for four octaves, keeps the result in range. At least one octave
    // is needed, or this divides zero by zero.
    float sum = 0, weight = 0, amplitude = 1, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
      sum += amplitude * smooth(x * frequency, y * frequency);
      weight += amplitude;
      amplitude *= 0.5f;
      frequency *= 2.0f;
    }
    return sum / weight;
  }

 private:
  // Must stay a power of two, because cell wraps coordinates with a bit mask: 256 becomes 0 and -1
  // becomes 255.
  static constexpr int side = 256;

  float cell(int x, int y) const { return lattice_[(y & (side - 1)) * side + (x & (side - 1))]; }

  // Blends the four lattice values around the point. The eased fractions flatten the slope at
  // lattice lines, which would otherwise show as creases: 0.25 becomes 0.15625, while 0 and 1 stay
  // put.
  float smooth(float x, float y) const {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float top = cell(x0, y0) + (cell(x0 + 1, y0) - cell(x0, y0)) * fx;
    const float bottom = cell(x0, y0 + 1) + (cell(x0 + 1, y0 + 1) - cell(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
  }

  std::array<float, side * side> lattice_{};
};

// Works in two passes: the first stores a height for each pixel, the second shades it by comparing
// it with its left and upper neighbours. Every pixel is overwritten, so the image need not be
// cleared beforehand.
void draw_stone(QImage& image) {
  const value_noise grain(20240611u);
  const value_noise veins(77u);
  const int width = image.width(), height = image.height();
  std::vector<float> relief(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // One lattice cell spans 38 pixels in the first octave and about 1.2 in the sixth, giving
      // both broad patches and fine grain.
      float h = grain.at(fx / 38.0f, fy / 38.0f, 6);
      // Thin dark seams where the second noise crosses its middle value.
      const float seam = std::fabs(veins.at(fx / 90.0f, fy / 60.0f, 4) - 0.5f);
      // The cut is deepest in the middle of a seam, 0.018 * 9 = 0.162, and falls to zero at its
      // edge, so seams have no hard border.
      if (seam < 0.018f) h -= (0.018f - seam) * 9.0f;
      relief[static_cast<std::size_t>(y * width + x)] = h;
    }
  }
  for (int y = 0; y < height; ++y) {
    // Needs a 32-bit image format. qRgb sets full alpha, so the values are also valid as
    // premultiplied pixels.
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const float h = relief[static_cast<std::size_t>(y * width + x)];
      // In the first column the pixel is compared with itself, giving no slope instead of a read
      // outside the row. The first row does the same with the pixel above.
      const float left = relief[static_cast<std::size_t>(y * width + std::max(x - 1, 0))];
      const float up = relief[static_cast<std::size_t>(std::max(y - 1, 0) * width + x)];
      // Light from the top left gives the surface its relief.
      const float light = (h - left) * 3.0f + (h - up) * 3.0f;
      // Level stone of height 0.5 gets shade 0.55, which turns the base colour 70, 84, 102 into
      // 38, 46, 56. A pixel higher than its left or upper neighbour gets lighter.
      const float shade = std::clamp(0.55f + (h - 0.5f) * 0.9f + light, 0.0f, 1.2f);
      const auto channel = [shade](float base) {
        return static_cast<int>(std::clamp(base * shade, 0.0f, 255.0f));
      };
      line[x] = qRgb(channel(70), channel(84), channel(102));
    }
  }
  // Darker towards the edges.
  QPainter painter(&image);
  // The centre lies left of the middle, so the right edge darkens more: at the centre's height it
  // is about 0.92 of the radius away, the left edge 0.75.
  QRadialGradient vignette(QPointF(width * 0.45, height * 0.45), width * 0.6);
  vignette.setColorAt(0.0, QColor(0, 0, 0, 0));
  vignette.setColorAt(1.0, QColor(0, 0, 10, 110));
  painter.fillRect(image.rect(), vignette);
}

QImage draw_banner() {
  // Left unfilled, since draw_stone writes every pixel before anything is painted over it.
  QImage image(728, 128, QImage::Format_ARGB32_Premultiplied);
  draw_stone(image);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  const QStringList word_faces{"DejaVu Sans", "Liberation Sans", "WenQuanYi Zen Hei"};
  const QFont word_font = font_of(word_faces, 78, 900);
  QPainterPath word;
  word.addText(0, 0, word_font, QStringLiteral("TALMERIC"));
  const QRectF bounds = word.boundingRect();
  // Placing the outline by its own box puts the visible top left corner at (28, 22), whatever the
  // font's bearings are.
  word.translate(QPointF(28, 22) - bounds.topLeft());
  const QRectF placed = word.boundingRect();

  // Shadow, dark rim, then the red face with a light top edge.
  painter.save();
  painter.translate(3, 4);
  painter.fillPath(word, QColor(0, 0, 0, 150));
  painter.restore();
  // The red fill drawn afterwards covers the inner half of this pen, leaving a rim of 1.5 pixels
  // outside the letters.
  painter.setPen(QPen(QColor(0x40, 0x00, 0x00), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(word);
  // Gradient points are in painter coordinates, so they come from the word's box after the move.
  QLinearGradient red(placed.topLeft(), placed.bottomLeft());
  red.setColorAt(0.0, QColor(0xFF, 0x6A, 0x5A));
  red.setColorAt(0.35, QColor(0xF0, 0x1E, 0x14));
  red.setColorAt(1.0, QColor(0x9A, 0x00, 0x00));
  painter.fillPath(word, red);

  // The registered-trademark sign beside the word's upper right corner.
  const QFont mark_font = font_of(word_faces, 20, 700);
  QPainterPath mark;
  mark.addText(0, 0, mark_font, QString(QChar(0x00AE)));
  mark.translate(QPointF(placed.right() + 6, placed.top()) - mark.boundingRect().topLeft());
  painter.fillPath(mark, QColor(0xE8, 0x2A, 0x20));

  // A one-line credit in small light letters, bottom right.
  const QFont credit_font = font_of({"DejaVu Sans", "WenQuanYi Zen Hei"}, 11, 400);
  painter.setFont(credit_font);
  painter.setPen(QColor(0xD8, 0xE0, 0xEA, 210));
  // The rectangle stops 10 pixels short of the right edge and 6 short of the bottom, which sets
  // the margins.
  painter.drawText(QRectF(0, 0, 728 - 10, 128 - 6), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("Multi-threaded CPU benchmark \u00B7 1, 2, 4 and 8 threads"));
  return image;
}

// ---- Emblem: silver and cyan on black, with a blue badge reading 1000.

void draw_emblem_on(QPainter& painter, int size) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, 0, size, size), Qt::black);
  painter.save();
  // From here on all coordinates are in a 48 by 48 design: at size 96 each unit covers two pixels.
  // The black fill above is in real pixels and has to come before the scaling.
  painter.scale(size / 48.0, size / 48.0);

  const QPointF centre(26, 21);
  // Cyan glow behind everything.
  QRadialGradient glow(centre, 20);
  glow.setColorAt(0.0, QColor(0x40, 0xF0, 0xFF, 150));
  glow.setColorAt(0.6, QColor(0x00, 0x90, 0xC0, 50));
  glow.setColorAt(1.0, QColor(0, 0, 0, 0));
  painter.fillRect(QRectF(0, 0, 48, 48), glow);

  // Silver ring.
  QLinearGradient silver(QPointF(10, 4), QPointF(40, 40));
  silver.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
  silver.setColorAt(0.45, QColor(0xA8, 0xB0, 0xB8));
  silver.setColorAt(0.6, QColor(0xE8, 0xEC, 0xF0));
  silver.setColorAt(1.0, QColor(0x60, 0x68, 0x70));
  painter.setPen(QPen(QBrush(silver), 3.4));
  painter.setBrush(Qt::NoBrush);
  // With a pen of 3.4 the ring covers radii 14.8 to 18.2, so it stays inside the 48-unit square.
  painter.drawEllipse(centre, 16.5, 16.5);

  // A chip in the middle: silver body with pins, cyan core.
  const QRectF chip(centre.x() - 8, centre.y() - 8, 16, 16);
  painter.setPen(QPen(QBrush(silver), 1.6, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 3; ++i) {
    // Gives -4.5, 0 and 4.5: three pins on each side, placed evenly about the centre. The body is
    // painted later and hides their inner round ends.
    const double offset = -4.5 + 4.5 * i;
    painter.drawLine(QPointF(centre.x() + offset, chip.top() - 3),
                     QPointF(centre.x() + offset, chip.top()));
    painter.drawLine(QPointF(centre.x() + offset, chip.bottom()),
                     QPointF(centre.x() + offset, chip.bottom() + 3));
    painter.drawLine(QPointF(chip.left() - 3, centre.y() + offset),
                     QPointF(chip.left(), centre.y() + offset));
    painter.drawLine(QPointF(chip.right(), centre.y() + offset),
                     QPointF(chip.right() + 3, centre.y() + offset));
  }
  painter.setPen(QPen(QColor(0x30, 0x34, 0x38), 0.8));
  painter.setBrush(silver);
  painter.drawRoundedRect(chip, 2, 2);
  QRadialGradient core(centre, 6);
  core.setColorAt(0.0, QColor(0xC8, 0xFF, 0xFF));
  core.setColorAt(0.5, QColor(0x20, 0xE0, 0xF8));
  core.setColorAt(1.0, QColor(0x00, 0x80, 0xA8));
  painter.setPen(Qt::NoPen);
  painter.setBrush(core);
  painter.drawRoundedRect(chip.adjusted(3.5, 3.5, -3.5, -3.5), 1.2, 1.2);

  // Blue badge at the bottom left.
  const QRectF badge(1, 36, 24, 11);
  QLinearGradient blue(badge.topLeft(), badge.bottomLeft());
  blue.setColorAt(0.0, QColor(0x4A, 0x8C, 0xFF));
  blue.setColorAt(1.0, QColor(0x10, 0x3C, 0xC0));
  painter.setPen(QPen(QColor(0xB0, 0xD0, 0xFF), 0.6));
  painter.setBrush(blue);
  painter.drawRoundedRect(badge, 2.5, 2.5);
  // At size 16 the badge is only 8 pixels wide and under 4 high, too small for legible digits, so
  // it stays plain.
  if (size >= 32) {
    QPainterPath digits;
    digits.addText(0, 0, font_of({"DejaVu Sans", "WenQuanYi Zen Hei"}, 9, 700),
                   QStringLiteral("1000"));
    const QRectF bounds = digits.boundingRect();
    // Shrinks wide digits but never enlarges them. The badge leaves 21 units, so digits 28 units
    // wide would be scaled by 0.75.
    const double fit = std::min(1.0, (badge.width() - 3) / bounds.width());
    // The steps act on the digits in reverse order: their centre moves to the origin, they are
    // scaled there, then moved to the badge's centre.
    QTransform place;
    place.translate(badge.center().x(), badge.center().y());
    place.scale(fit, fit);
    place.translate(-bounds.center().x(), -bounds.center().y());
    painter.fillPath(place.map(digits), Qt::white);
  }
  painter.restore();
}

QImage draw_emblem(int size) {
  QImage image = blank(size, size);
  QPainter painter(&image);
  draw_emblem_on(painter, size);
  return image;
}

bool save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "talmeric-draw-pictures: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any font is used. It also removes the options Qt itself understands from
  // argc, so the count is checked afterwards.
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: talmeric-draw-pictures <resources folder>\n");
    return 2;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  // mkpath also succeeds when the folder is already there, so the program can be run again over
  // old pictures.
  if (!root.mkpath("pictures") || !root.mkpath("icons")) return 1;
  bool ok = true;
  // Using &= instead of && still draws and saves the remaining pictures after a failure, so one
  // run reports every file that could not be written.
  ok &= save(draw_button(QString::fromUtf8("运行 TALMERIC"), 24),
             root.filePath("pictures/start.png"));
  ok &= save(draw_button(QString::fromUtf8("正在测试........"), 22),
             root.filePath("pictures/busy.png"));
  ok &= save(draw_banner(), root.filePath("pictures/banner.png"));
  ok &= save(draw_emblem(48), root.filePath("pictures/emblem.png"));
  for (int size : icon_sizes) {
    ok &= save(draw_emblem(size), root.filePath(QStringLiteral("icons/talmeric-%1.png").arg(size)));
  }
  return ok ? 0 : 1;
}
