/*
 * Draws a score histogram as one self-contained SVG string, optionally with one score marked. Both
 * scales are fixed first, counts to heights and scores to horizontal positions; grid, bars, axes
 * and mark are then written in that order, so later parts lie over earlier ones. The bins arrive
 * ready made and are not changed.
 */
#include "server/results/score_chart.h"

#include <algorithm>

#include "server/results/markup.h"

namespace talmeric::service {

namespace {

// Pixels. The margins hold the labels and titles, which leaves a plot of 760 - 78 - 20 = 662 by
// 320 - 28 - 58 = 234.
constexpr int WIDTH = 760, HEIGHT = 320;
constexpr int LEFT = 78, RIGHT = 20, TOP = 28, BOTTOM = 58;
constexpr int PLOT_W = WIDTH - LEFT - RIGHT, PLOT_H = HEIGHT - TOP - BOTTOM;

// The smallest of 1, 2 and 5 times a power of ten that is at least value.
std::int64_t round_step(std::int64_t value) {
  std::int64_t power = 1;
  // For 9, the steps 1, 2 and 5 are too small, so the power becomes 10 and the first step gives
  // 10. The smallest result is 1.
  for (;;) {
    for (std::int64_t step : {1, 2, 5}) {
      if (step * power >= value) return step * power;
    }
    power *= 10;
  }
}

// One decimal is enough for positions in pixels and keeps the SVG short.
std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

// Without a mark no bar is highlighted and no line drawn. The bin width must not be 0, since
// scores are divided by it.
std::string histogram_svg(const score_histogram& bins, std::size_t total,
                          std::optional<std::int64_t> mark) {
  // At least 1 even without bins, because the bar width is the plot width divided by it.
  const std::size_t n = std::max<std::size_t>(bins.counts.size(), 1);
  const std::size_t most =
      bins.counts.empty() ? 0 : *std::max_element(bins.counts.begin(), bins.counts.end());
  // The count axis: about five round steps up to at least the tallest bar.
  const std::int64_t step =
      round_step(std::max<std::int64_t>(1, (static_cast<std::int64_t>(most) + 4) / 5));
  // Rounds the tallest bar up to a whole step. With 42 results in it, the step is round_step(46 /
  // 5 = 9) = 10 and the axis ends at 50. With empty bins both are 1, so y_of never divides by
  // zero.
  const std::int64_t top_count =
      std::max<std::int64_t>(step, (static_cast<std::int64_t>(most) + step - 1) / step * step);
  const double bin_w = static_cast<double>(PLOT_W) / static_cast<double>(n);
  // SVG's y grows downwards, so a count of 0 lies at 28 + 234 = 262 and top_count at 28.
  const auto y_of = [&](std::int64_t count) {
    return TOP + PLOT_H -
           static_cast<double>(PLOT_H) * static_cast<double>(count) /
               static_cast<double>(top_count);
  };
  // Keeps the position within the bin, unlike the marked bar, which needs only its index. With low
  // 1000, width 100 and 30 bins, 1250 is 2.5 bins in, at about 133. Scores outside the bins are
  // held at the plot's edge.
  const auto x_of_score = [&](std::int64_t score) {
    const double offset = static_cast<double>(score - bins.low) / static_cast<double>(bins.width);
    return LEFT + std::clamp(offset, 0.0, static_cast<double>(n)) * bin_w;
  };

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"histogram\" width=\"" +
                    std::to_string(WIDTH) + "\" height=\"" + std::to_string(HEIGHT) +
                    "\" viewBox=\"0 0 " + std::to_string(WIDTH) + " " + std::to_string(HEIGHT) +
                    "\" role=\"img\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<title>Final scores of " + group_digits(static_cast<std::int64_t>(total)) +
         " results</title>\n";

  // Count axis: grid lines and labels.
  for (std::int64_t count = 0; count <= top_count; count += step) {
    const std::string y = number(y_of(count));
    svg += "<line class=\"grid\" x1=\"" + std::to_string(LEFT) + "\" x2=\"" +
           std::to_string(LEFT + PLOT_W) + "\" y1=\"" + y + "\" y2=\"" + y +
           "\" stroke=\"#ddd\"/>\n";
    svg += "<text class=\"y-label\" x=\"" + std::to_string(LEFT - 6) + "\" y=\"" + y +
           "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + group_digits(count) +
           "</text>\n";
  }

  // Bars. The first and last bins also hold the scores beyond them.
  const std::size_t marked =
      mark ? static_cast<std::size_t>(std::clamp<std::int64_t>((*mark - bins.low) / bins.width, 0,
                                                               static_cast<std::int64_t>(n) - 1))
           : n;
  // Without a mark, marked equals n, which no bar index reaches.
  for (std::size_t b = 0; b < bins.counts.size(); ++b) {
    const std::int64_t from = bins.low + bins.width * static_cast<std::int64_t>(b);
    // Scores are whole numbers, so a bin from 1200 of width 100 ends at 1299 and the next starts
    // at 1300.
    const std::int64_t to = from + bins.width - 1;
    const std::int64_t count = static_cast<std::int64_t>(bins.counts[b]);
    const double y = y_of(count);
    std::string range = group_digits(from) + " to " + group_digits(to);
    // Tested first, because a single bin is also the first one and would otherwise be labelled "or
    // less" although it holds the high scores too.
    if (bins.counts.size() == 1) {
      range = "all scores";
    } else if (b == 0) {
      range = group_digits(to) + " or less";
    } else if (b + 1 == bins.counts.size()) {
      range = group_digits(from) + " or more";
    }
    // Each bar is inset by one pixel on both sides to leave a gap, and stays at least one pixel
    // wide when there are many bins.
    svg += "<rect class=\"bar" + std::string(b == marked ? " marked" : "") + "\" data-count=\"" +
           std::to_string(count) + "\" data-from=\"" + std::to_string(from) + "\" x=\"" +
           number(LEFT + bin_w * static_cast<double>(b) + 1) + "\" y=\"" + number(y) +
           "\" width=\"" + number(std::max(bin_w - 2, 1.0)) + "\" height=\"" +
           number(TOP + PLOT_H - y) + "\" fill=\"" + (b == marked ? "#d9534f" : "#4a7fb5") +
           "\"><title>" + range + " points: " + group_digits(count) + " results</title></rect>\n";
  }

  // Score axis: at most about eight labels on bin edges.
  const std::size_t every = (n + 7) / 8;
  // Runs to n inclusive, since n bins have n + 1 edges. With 30 bins, every is 37 / 8 = 4 and the
  // labels stand at edges 0, 4 and so on to 28. As n is at least 1, every is never 0 and the loop
  // ends.
  for (std::size_t b = 0; b <= n; b += every) {
    const double x = LEFT + bin_w * static_cast<double>(b);
    svg += "<line x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" +
           std::to_string(TOP + PLOT_H) + "\" y2=\"" + std::to_string(TOP + PLOT_H + 5) +
           "\" stroke=\"#333\"/>\n";
    svg += "<text class=\"x-label\" x=\"" + number(x) + "\" y=\"" +
           std::to_string(TOP + PLOT_H + 18) + "\" text-anchor=\"middle\">" +
           group_digits(bins.low + bins.width * static_cast<std::int64_t>(b)) + "</text>\n";
  }
  svg += "<line x1=\"" + std::to_string(LEFT) + "\" x2=\"" + std::to_string(LEFT + PLOT_W) +
         "\" y1=\"" + std::to_string(TOP + PLOT_H) + "\" y2=\"" + std::to_string(TOP + PLOT_H) +
         "\" stroke=\"#333\"/>\n";
  svg += "<text class=\"x-title\" x=\"" + std::to_string(LEFT + PLOT_W / 2) + "\" y=\"" +
         std::to_string(HEIGHT - 12) + "\" text-anchor=\"middle\">final score (points), bins of " +
         group_digits(bins.width) + " points</text>\n";
  // After turning by -90 degrees, a point (x, y) lands at (y, -x), so the negative x of -145 puts
  // the title 145 pixels down, at the middle of the plot.
  svg += "<text class=\"y-title\" transform=\"rotate(-90)\" x=\"" +
         std::to_string(-(TOP + PLOT_H / 2)) +
         "\" y=\"16\" text-anchor=\"middle\">results (count)</text>\n";

  // Written last so that the dashed line lies over the bars.
  if (mark) {
    const double mark_x = x_of_score(*mark);
    const std::string x = number(mark_x);
    // The caption stays inside the picture near either end.
    const std::string anchor = mark_x < LEFT + PLOT_W * 0.2   ? "start"
                               : mark_x > LEFT + PLOT_W * 0.8 ? "end"
                                                              : "middle";
    // The exact score goes into data-score and the caption, even when the line itself was held at
    // the edge.
    svg += "<g class=\"mark\" data-score=\"" + std::to_string(*mark) + "\"><line x1=\"" + x +
           "\" x2=\"" + x + "\" y1=\"" + std::to_string(TOP - 6) + "\" y2=\"" +
           std::to_string(TOP + PLOT_H) +
           "\" stroke=\"#b00\" stroke-width=\"2\" stroke-dasharray=\"4 3\"/>"
           "<text x=\"" +
           x + "\" y=\"" + std::to_string(TOP - 10) + "\" text-anchor=\"" + anchor +
           "\" fill=\"#b00\">this result: " + group_digits(*mark) + " points</text></g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace talmeric::service
