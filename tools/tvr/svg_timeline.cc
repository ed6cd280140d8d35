/*
 * Draws a messages-per-second chart as one standalone SVG string. MakeScale reads every stamp
 * first to fix the bucket width, bucket count and rate ceiling. Rates, AppendAxes and AppendSeries
 * all use that same Scale, so the axes and the lines agree. Each series becomes one path through
 * its bucket centres, coloured from a cycle of ten, and the first sixteen series get a legend row.
 */
#include "svg_timeline.h"

#include <algorithm>
#include <cstdio>

namespace tavlin {
namespace tvr {

namespace {

// The plot area is what the margins leave of the 960 by 480 canvas: 650 wide and 360 high. The
// wide right margin holds the legend.
constexpr double kWidth = 960, kHeight = 480;
constexpr double kLeft = 80, kRight = 230, kTop = 50, kBottom = 70;
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;
constexpr int kTargetBuckets = 60;
constexpr size_t kLegendRows = 16;
const char* const kColors[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

// The smallest of 1, 2, 5 x 10^k that is at least `value`.
double NiceAtLeast(double value) {
  // The factors 2, 2.5, 2 step through 1, 2, 5, 10, 20, 50 and so on. For example, 2083.3 climbs
  // to 2000 and then returns 5000. Any value of 1 or less returns 1.
  double step = 1;
  while (step < value) {
    for (double factor : {2.0, 2.5, 2.0}) {
      step *= factor;
      if (step >= value) break;
    }
  }
  return step;
}

std::string Number(double value) {
  char text[32];
  // Whole values print without decimals and others with one, so 8 prints "8" and 2.5 prints "2.5".
  std::snprintf(text, sizeof(text), value == static_cast<long long>(value) ? "%.0f" : "%.1f", value);
  return text;
}

std::string TimeLabel(double ms, double span_ms) {
  char text[32];
  unsigned seconds = static_cast<unsigned>(ms / 1000);
  // The format follows the whole span, not the tick. In a 130000 ms span the tick at 90000 reads
  // "1:30", while a span under a minute gives labels like "12.5s".
  if (span_ms < 60000) {
    std::snprintf(text, sizeof(text), "%gs", ms / 1000);
  } else if (span_ms < 3600000) {
    std::snprintf(text, sizeof(text), "%u:%02u", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof(text), "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return text;
}

std::string Escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

struct Scale {
  double bucket_ms;
  int buckets;
  double span_ms;
  double max_rate;

  // X maps 0..span_ms across the plot width. Y puts rate 0 at the bottom and max_rate at the top,
  // because SVG y grows downward. max_rate is at least 1, so Y never divides by zero.
  double X(double ms) const { return kLeft + ms / span_ms * kPlotWidth; }
  double Y(double rate) const { return kTop + kPlotHeight - rate / max_rate * kPlotHeight; }
};

std::vector<double> Rates(const Series& series, const Scale& scale) {
  std::vector<double> counts(static_cast<size_t>(scale.buckets), 0.0);
  // A stamp's bucket is its floor over bucket_ms. MakeScale sizes the buckets from the largest
  // stamp, so every index is in range.
  for (uint32_t stamp : series.stamps) counts[static_cast<size_t>(stamp / scale.bucket_ms)] += 1;
  // Counts become per-second rates: 40 records in a 5000 ms bucket give 8.
  for (double& count : counts) count *= 1000.0 / scale.bucket_ms;
  return counts;
}

Scale MakeScale(const std::vector<Series>& series) {
  // Starting at 1 keeps empty input defined: with no stamps the scale is a single 10 ms bucket.
  uint32_t end = 1;
  for (const Series& one : series) {
    for (uint32_t stamp : one.stamps) end = std::max(end, stamp);
  }
  Scale scale;
  // This aims at about kTargetBuckets buckets of at least 10 ms each. A last stamp of 125000 gives
  // 2083.3, rounded up to 5000 ms. That makes 26 buckets and a 130000 ms span, so the last stamp
  // falls inside the final bucket.
  scale.bucket_ms = NiceAtLeast(std::max(10.0, static_cast<double>(end) / kTargetBuckets));
  scale.buckets = static_cast<int>(end / scale.bucket_ms) + 1;
  scale.span_ms = scale.buckets * scale.bucket_ms;
  scale.max_rate = 1;
  for (const Series& one : series) {
    // The ceiling is the highest bucket rate of any series, rounded up to a 1-2-5 value so the six
    // y ticks land on readable numbers.
    for (double rate : Rates(one, scale)) scale.max_rate = std::max(scale.max_rate, rate);
  }
  scale.max_rate = NiceAtLeast(scale.max_rate);
  return scale;
}

void AppendAxes(std::string& svg, const Scale& scale) {
  char line[256];
  std::snprintf(line, sizeof(line),
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\"/>\n"
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\"/>\n",
                kLeft, kTop, kLeft, kTop + kPlotHeight, kLeft, kTop + kPlotHeight, kLeft + kPlotWidth,
                kTop + kPlotHeight);
  svg += line;
  // This gives about eight time ticks: a 130000 ms span uses a step of 20000, with ticks 0 through
  // 120000. The 0.5 slack keeps a tick lying exactly at the span end despite rounding.
  double time_step = NiceAtLeast(scale.span_ms / 8);
  for (double ms = 0; ms <= scale.span_ms + 0.5; ms += time_step) {
    std::snprintf(line, sizeof(line),
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\"/>"
                  "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                  scale.X(ms), kTop + kPlotHeight, scale.X(ms), kTop + kPlotHeight + 5, scale.X(ms),
                  kTop + kPlotHeight + 20, TimeLabel(ms, scale.span_ms).c_str());
    svg += line;
  }
  // Six gridlines sit at fifths of max_rate, from zero up to the ceiling.
  for (int tick = 0; tick <= 5; ++tick) {
    double rate = scale.max_rate * tick / 5;
    std::snprintf(line, sizeof(line),
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>"
                  "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
                  kLeft, scale.Y(rate), kLeft + kPlotWidth, scale.Y(rate), kLeft - 8, scale.Y(rate) + 4,
                  Number(rate).c_str());
    svg += line;
  }
  std::snprintf(line, sizeof(line),
                "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">time since recording began</text>\n"
                "<text transform=\"translate(20 %.1f) rotate(-90)\" text-anchor=\"middle\">messages per second</text>\n",
                kLeft + kPlotWidth / 2, kHeight - 20, kTop + kPlotHeight / 2);
  svg += line;
}

void AppendSeries(std::string& svg, const Series& series, size_t index, const Scale& scale) {
  std::vector<double> rates = Rates(series, scale);
  std::string d;
  char point[64];
  for (size_t i = 0; i < rates.size(); ++i) {
    // Each point sits at its bucket's centre. The first point is a move and the rest are line
    // segments.
    std::snprintf(point, sizeof(point), "%s%.1f,%.1f ", i == 0 ? "M" : "L", scale.X((i + 0.5) * scale.bucket_ms),
                  scale.Y(rates[i]));
    d += point;
  }
  // Colours repeat after ten series.
  const char* color = kColors[index % (sizeof(kColors) / sizeof(*kColors))];
  svg += "<path data-series=\"" + Escape(series.name) + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" + color +
         "\" stroke-width=\"1.6\"/>\n";
  // Series 0 to 15 get legend rows. Series 16 gets an "and more..." row, and later series get
  // nothing.
  if (index > kLegendRows) return;
  double y = kTop + 10 + 20.0 * static_cast<double>(index);
  std::snprintf(point, sizeof(point), "%.1f", y);
  if (index == kLegendRows) {
    svg += "<text x=\"" + Number(kWidth - kRight + 20) + "\" y=\"" + point + "\">and more...</text>\n";
    return;
  }
  svg += "<line x1=\"" + Number(kWidth - kRight + 20) + "\" y1=\"" + point + "\" x2=\"" +
         Number(kWidth - kRight + 44) + "\" y2=\"" + point + "\" stroke=\"" + color + "\" stroke-width=\"3\"/>";
  std::snprintf(point, sizeof(point), "%.1f", y + 4);
  svg += "<text x=\"" + Number(kWidth - kRight + 50) + "\" y=\"" + point + "\">" + Escape(series.name) +
         "</text>\n";
}

}  // namespace

std::string RenderTimeline(const std::string& title, const std::vector<Series>& series) {
  Scale scale = MakeScale(series);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"480\" viewBox=\"0 0 960 480\" "
      "font-family=\"sans-serif\" font-size=\"12\">\n"
      "<rect width=\"960\" height=\"480\" fill=\"white\"/>\n"
      "<text x=\"" + Number(kLeft) + "\" y=\"30\" font-size=\"16\">" + Escape(title) + "</text>\n";
  AppendAxes(svg, scale);
  for (size_t i = 0; i < series.size(); ++i) AppendSeries(svg, series[i], i, scale);
  svg += "</svg>\n";
  return svg;
}

}  // namespace tvr
}  // namespace tavlin
