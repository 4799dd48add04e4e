/*
 * Turns checked measurement samples into one SVG picture. The entry function groups the samples by
 * a serialized key, sorts each group by time and then the groups by their latest sample, and gives
 * each kept group one panel. The panel function scales its group's values and draws grid, labels
 * and lines into the shared writer. Sorting has to come before drawing, because a panel takes its
 * time range from its first and last sample. Nothing is kept between calls, and failures come back
 * as the Result's error.
 */
#include "analytics_measurements/chart.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "analytics/format.hpp"
#include "analytics/report.hpp"
#include "updates/search.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::analytics::measurements {

namespace {

constexpr Rgb kPageInk{0xE4, 0xEC, 0xE7};
constexpr Rgb kPageMuted{0x9C, 0xA9, 0xA3};
// Passed as the budget where text has to be cleaned but not shortened.
constexpr std::uint32_t kNoBudget = 4'294'967'295u;

// Rough advance width in units of the font size, since no font is measured here. Every character
// beyond ASCII counts 2.0, so accented letters weigh as much as wide ideographs and such text is
// cut early rather than late.
double char_factor(char32_t c) {
  if (c == ' ') return 0.4;
  if (c >= '0' && c <= '9') return 0.7;
  if (c == 'm' || c == 'w') return 1.1;
  if (c >= 'a' && c <= 'z') return 0.7;
  if (c < 0x80) return 1.1;
  return 2.0;
}

// Sums the factors times the size: "a b" at size 10 gives 7 + 4 + 7 = 18. An undecodable sequence
// counts as U+FFFD, thus 2.0. The loop ends only because the decoder moves `i` forward.
double estimate(std::string_view text, double size) {
  double width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = utf8::next_code_point(text, i);
    width += char_factor(c.value_or(0xFFFD)) * size;
  }
  return width;
}

// Escapes for element content only: quotes pass unchanged, so the result does not belong in an
// attribute value. Working byte by byte is enough, as no byte of a multi-byte UTF-8 character
// equals one of the three.
std::string escape_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

// The notice's words wrapped at `width` bytes a line.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  // Starts with one empty line so that back() is valid from the first word on; blank text
  // therefore returns a single empty line, not none.
  std::vector<std::string> lines(1);
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && sys::is_ascii_space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !sys::is_ascii_space(text[j])) ++j;
    // Only trailing white space leads here: the skip reached the end and no word follows.
    if (j == i) break;
    const std::string_view word = text.substr(i, j - i);
    std::string& last = lines.back();
    // The 1 is the joining space. At width 10, "one two" has 7 bytes and "three" would make 7 + 1
    // + 5 = 13, so it opens a new line. A word longer than the width is never split, and width 0
    // puts each word on its own line.
    if (!last.empty() && last.size() + 1 + word.size() > width) {
      // Growing the vector may move its strings, so `last` must not be used after this.
      lines.emplace_back(word);
    } else {
      if (!last.empty()) last.push_back(' ');
      last.append(word);
    }
    i = j;
  }
  return lines;
}

}  // namespace

// Filters first and shortens afterwards, so removed characters use up none of the budget.
std::string clean_chart_text(std::string_view text, std::uint32_t budget) {
  std::string cleaned;
  cleaned.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Remembers where the character starts, so that its original bytes are copied instead of being
    // encoded again.
    const std::size_t before = i;
    const auto c = utf8::next_code_point(text, i);
    if (c && ((*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r') || *c == 0xFFFE || *c == 0xFFFF)) continue;
    cleaned.append(text.substr(before, i - before));
  }
  return ellipsize_label(cleaned, budget);
}

// Returns the whole text if it fits; otherwise takes clusters from the front while one font size
// stays free for the "…". With size 10 and 50 available, "abcdefgh" measures 56; five letters take
// 35, a sixth would need 35 + 7 + 10 = 52, so the result is "abcde…". With nothing available,
// non-empty text becomes the "…" alone.
std::string fit_chart_text(std::string_view text, std::uint32_t available, float size) {
  const std::string cleaned = clean_chart_text(text, kNoBudget);
  if (estimate(cleaned, size) <= available) return cleaned;
  std::string out;
  double taken = 0;
  std::size_t start = 0;
  // Steps by grapheme cluster, so a base letter keeps its combining marks and a joined emoji is
  // not torn apart.
  for (std::size_t end : grapheme_ends(cleaned)) {
    const std::string_view cluster = std::string_view(cleaned).substr(start, end - start);
    const double w = estimate(cluster, size);
    if (taken + w + size > available) break;
    out.append(cluster);
    taken += w;
    start = end;
  }
  return out + "\u2026";
}

// Works in a fixed order: scale the values, find the time and value ranges, place the plot, then
// draw grid, axes and data. Labels and unit come from the first sample, so all samples must share
// camera, definition, provider and model. An empty span would break front() and back().
void draw_measurement_panel(Svg& svg, const Area& area, std::span<const MeasurementSample> samples,
                            const SvgOptions& o) {
  const MeasurementSample& first = samples.front();
  const MeasurementSample& last = samples.back();
  const bool e = o.embedded;
  const bool narrow = e && o.width < 420;
  const Font label_font{e ? CHART_FONT_FAMILIES : std::string_view("sans-serif"), e ? 14.88 : 12};

  // Number scale: very large or very small values are drawn over a power of ten.
  double m = 0;
  // Finds the largest magnitude, leaving out missing and NaN values as the later loops do.
  for (const auto& s : samples)
    if (s.result.value && !std::isnan(*s.result.value)) m = std::max(m, std::abs(*s.result.value));
  int exponent = 0;
  // A largest value of 2.5e13 has log10 of about 13.4, so the exponent is 13 and the value is
  // drawn as 2.5. A series of zeros keeps exponent 0, which also avoids log10(0). The clamp keeps
  // the divisor finite and above zero.
  if (m > 1e12 || (m > 0 && m < 0.001)) exponent = std::clamp(static_cast<int>(std::floor(std::log10(m))), -300, 300);
  const double divisor = std::pow(10.0, exponent);
  const std::string unit = clean_chart_text(first.definition.unit, e ? 14 : 24);
  const std::string y_description = exponent != 0 ? fmt::format("{} × 10^{}", unit, exponent)
                                    : unit.empty() ? std::string("value")
                                                   : unit;

  const std::uint64_t t0 = first.timestamp_ms;
  // The time axis covers at least one second, so a lone sample still gets a usable range. The
  // comparison keeps t0 + 1000 from wrapping round.
  const std::uint64_t floor_end = t0 > UINT64_MAX - 1000 ? UINT64_MAX : t0 + 1000;
  const std::uint64_t end = std::max(last.timestamp_ms, floor_end);
  const double span = std::max(static_cast<double>(end - t0) / 1000.0, 1.0);

  bool any = false;
  // Both limits start at 0, so zero is on the value axis even if all values lie on one side of it.
  double lo = 0;
  double hi = 0;
  for (const auto& s : samples) {
    if (!s.result.value || std::isnan(*s.result.value)) continue;
    any = true;
    lo = std::min(lo, *s.result.value / divisor);
    hi = std::max(hi, *s.result.value / divisor);
  }
  // Values 2 and 10 give the range 0 to 10 and a pad of 1.2, so the axis runs from -1.2 to 11.2.
  // When every value is 0 the fixed pad keeps y1 above y0, and sy does not divide by zero.
  const double pad = hi > lo ? (hi - lo) * 0.12 : 0.12;
  const double y0 = lo - pad;
  const double y1 = hi + pad;

  double top = area.y;
  if (e) {
    // Room between two margins of 16. The check comes first because the unsigned subtraction would
    // wrap for a picture narrower than 32.
    const std::uint32_t available = o.width < 32 ? 0 : o.width - 32;
    svg.text(fit_chart_text(first.definition.label, available, 16), area.x + 16, area.y + 20,
             Font{CHART_FONT_FAMILIES, 19.84}, o.ink);
    svg.text(fit_chart_text(fmt::format("{} · {} / {}", first.camera_id, ai::short_name(first.provider), first.model),
                            available, 12),
             area.x + 16, area.y + 43, Font{CHART_FONT_FAMILIES, 14.88}, o.muted);
    top += 54;
  }
  // Chart: margins 16, 42 for the time labels and 86 for the value labels.
  double plot_top = top + 16;
  if (!e) {
    const std::string title =
        fmt::format("{} · {} · {} / {}", clean_chart_text(first.definition.label, 54), clean_chart_text(first.camera_id, 26),
                    ai::short_name(first.provider), clean_chart_text(first.model, 28));
    svg.text(title, area.x + area.width / 2, top + 16, Font{"sans-serif", 18}, o.ink, HAlign::centre);
    plot_top += 18 * 1.6;
  }
  const double px0 = area.x + 16 + 86;
  // Keeps the plot at least one unit wide, and the next line one unit high, when the area is
  // smaller than its margins.
  const double px1 = std::max(px0 + 1, area.x + area.width - 16);
  const double py1 = std::max(plot_top + 1, area.y + area.height - 16 - 42);
  auto sx = [&](double v) { return px0 + std::clamp(v / span, 0.0, 1.0) * (px1 - px0); };
  // SVG's y grows downwards, so the fraction is taken off the bottom edge: y0 lands on py1 and y1
  // on plot_top. Values outside the range stick to the edge.
  auto sy = [&](double v) { return py1 - std::clamp((v - y0) / (y1 - y0), 0.0, 1.0) * (py1 - plot_top); };

  const double grid_opacity = o.high_contrast ? 0.5 : 0.2;
  const double minor_opacity = o.high_contrast ? 0.35 : 0.12;
  const double axis_opacity = e ? 1.0 : 0.6;
  const std::vector<double> y_ticks = ticks(y0, y1, 4);
  // With fewer than two ticks there is no distance to measure, so the whole range serves as the
  // step.
  const double step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : (y1 - y0);
  for (std::size_t i = 0; i < y_ticks.size(); ++i) {
    const double t = y_ticks[i];
    svg.line(px0, sy(t), px1, sy(t), o.grid, grid_opacity, 1);
    // Minor lines sit half a step above each tick, and below the first one too, if still inside
    // the range. Ticks 0, 5 and 10 on an axis from -1.2 to 11.2 give minor lines at 2.5 and 7.5,
    // but none at 12.5 or -2.5.
    if (t + step / 2 < y1) svg.line(px0, sy(t + step / 2), px1, sy(t + step / 2), o.grid, minor_opacity, 1);
    if (i == 0 && t - step / 2 > y0) svg.line(px0, sy(t - step / 2), px1, sy(t - step / 2), o.grid, minor_opacity, 1);
    svg.text(plain_tick(t, step), px0 - 6, sy(t), label_font, o.muted, HAlign::right, VAlign::centre);
  }
  const std::uint32_t x_count = narrow ? 3 : 5;
  const std::vector<double> x_ticks = ticks(0, span, x_count);
  for (double t : x_ticks) {
    svg.line(sx(t), py1, sx(t), py1 + 4, o.grid, axis_opacity, 1);
    svg.text(format_elapsed(t), sx(t), py1 + 6, label_font, o.muted, HAlign::centre);
  }
  svg.line(px0, plot_top, px0, py1, o.grid, axis_opacity, 1);
  svg.line(px0, py1, px1, py1, o.grid, axis_opacity, 1);
  svg.text(narrow ? "Elapsed time" : "Time in this series", (px0 + px1) / 2, py1 + 8 + label_font.size * 1.5,
           label_font, o.muted, HAlign::centre);
  svg.text_vertical(y_description, area.x + 16 + label_font.size * 0.6, (plot_top + py1) / 2, label_font, o.muted);

  // The empty axes are already drawn; the message goes on the zero line, which is at mid-height
  // because the range is -0.12 to 0.12 here.
  if (!any) {
    const Font font{label_font.family, e ? 14.88 : 15};
    svg.text(narrow ? "Unknown" : "No numeric value available", sx(span * (e ? 0.5 : 0.35)), sy(0), font, o.muted,
             e ? HAlign::centre : HAlign::left, VAlign::centre);
    return;
  }
  // Runs of consecutive values; a missing value is a gap in the line.
  std::vector<Points> runs(1);
  for (const auto& s : samples) {
    if (!s.result.value || std::isnan(*s.result.value)) {
      // Opens a new run only after one with points, so several gaps in a row leave no pile of
      // empty runs. Values 1, missing, missing, 3, 4 become the runs {1} and {3, 4}.
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    // A sample older than the first is put at 0, as the unsigned difference would wrap.
    const double t = s.timestamp_ms > t0 ? static_cast<double>(s.timestamp_ms - t0) / 1000.0 : 0.0;
    runs.back().emplace_back(sx(t), sy(*s.result.value / divisor));
  }
  for (const Points& run : runs) {
    if (run.size() >= 2) svg.polyline(run, o.rate, 1, 2);
    // Every value gets a dot, so a run of one, which has no line, still shows.
    for (const auto& [x, y] : run) svg.circle(x, y, 3, o.rate, 1);
  }
}

// Refuses the whole picture on the first bad sample, before any grouping. An empty span is valid
// and gives a placeholder picture.
Result<std::string> render_measurement_svg_with_options(std::span<const MeasurementSample> samples, SvgOptions o) {
  if (samples.size() > kMaxSamples) return unexpected(Error("measurement chart exceeds the session row limit"));
  for (const auto& s : samples)
    if (auto problem = s.validate()) return unexpected(Error(*problem));
  std::map<std::string, std::vector<MeasurementSample>> series;
  try {
    for (const auto& s : samples) {
      // The key is a JSON array of camera, definition, provider and model. Its quoting keeps
      // neighbouring fields apart: "ab","c" and "a","bc" stay different series.
      std::string key;
      json::Writer w(key);
      w.begin_array().string(s.camera_id);
      ai::write_definition(w, s.definition);
      w.string(ai::provider_word(s.provider)).string(s.model).end_array();
      series[key].push_back(s);
    }
  } catch (const Error& e) {
    return unexpected(Error(e).context("identify prompt measurement series"));
  }
  // Pointers into the map's values; they stay valid because the map is not changed any more.
  std::vector<std::vector<MeasurementSample>*> order;
  for (auto& [key, list] : series) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return std::tie(a.timestamp_ms, a.frame_id) < std::tie(b.timestamp_ms, b.frame_id);
    });
    order.push_back(&list);
  }
  // Needs the lists sorted already, since back() is read as the latest sample. Equal times keep
  // the map's key order, so the same input gives the same picture.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->back().timestamp_ms > b->back().timestamp_ms; });
  // Has to be computed before the resize: 30 series leave 24 shown and 6 remaining.
  const std::size_t remaining = order.size() > kMaxSeries ? order.size() - kMaxSeries : 0;
  if (order.size() > kMaxSeries) order.resize(kMaxSeries);

  std::string descriptions;
  if (o.embedded) {
    std::string joined;
    for (const auto* list : order) {
      const MeasurementSample& f = list->front();
      if (!joined.empty()) joined.push_back(' ');
      joined += fmt::format("{}; camera: {}; {} / {}; unit: {}.", f.definition.label, f.camera_id,
                            ai::display_text(f.provider), f.model, f.definition.unit);
    }
    // Escaped here because the text is later joined into ready-made markup.
    descriptions = escape_text(clean_chart_text(joined, kNoBudget));
  }
  std::vector<std::string> notice;
  double header = o.embedded ? 0 : 96;
  if (o.embedded && remaining > 0) {
    // Allows about 7 units for each byte: a width of 400 gives (400 - 32) / 7 = 52 bytes a line.
    notice = wrap(fmt::format("Showing {} latest series; {} more remain in session history.", kMaxSeries, remaining),
                  o.width < 32 ? 0 : (o.width - 32) / 7);
    header = 16 + 18.0 * static_cast<double>(notice.size());
  }
  try {
    std::string out;
    out.reserve(30'000);
    // Counts at least one panel, so an empty picture has room for its message. Two series standing
    // alone give 96 + 2 × 280 = 656.
    const std::size_t shown = std::max<std::size_t>(order.size(), 1);
    const auto height = static_cast<std::uint32_t>(header + static_cast<double>(shown) * kPanelHeight);
    Svg svg(out, o.width, height);
    svg.rect(0, 0, o.width, height, o.background, 1);
    for (std::size_t i = 0; i < notice.size(); ++i)
      svg.text(notice[i], 16, 16 + 18.0 * static_cast<double>(i), Font{CHART_FONT_FAMILIES, 14.88}, o.muted);
    if (!o.embedded) {
      svg.text("Prompt measurements", 28, 33, Font{"sans-serif", 24}, kPageInk);
      svg.text(remaining > 0 ? fmt::format("Showing the {} most recently observed series; {} more remain in the "
                                           "session history.",
                                           kMaxSeries, remaining)
                             : std::string("Model estimates for this session. Unknown values remain gaps; units and "
                                           "camera identities stay separate."),
               28, 61, Font{"sans-serif", 14}, kPageMuted);
    }
    if (order.empty()) {
      if (o.embedded)
        svg.text("No measurements yet", 20, 140, Font{CHART_FONT_FAMILIES, 19.84}, o.ink);
      else
        svg.text("Add a measurement prompt and analyze a camera frame to start collecting values.", 140, 210,
                 Font{"sans-serif", 20}, o.ink);
    } else {
      // The standalone panels start at 78 and leave 18 below, together the 96 of `header`, so each
      // panel has its full kPanelHeight.
      const Area panels = o.embedded ? Area{0, header, static_cast<double>(o.width), height - header}
                                     : Area{10, 78, o.width - 20.0, height - 78.0 - 18.0};
      const auto areas = split(panels, static_cast<std::uint32_t>(order.size()), 1);
      for (std::size_t i = 0; i < order.size(); ++i) draw_measurement_panel(svg, areas[i], *order[i], o);
    }
    svg.finish();
    // Runs after finish(), on the complete document text.
    label_svg(out, "measurements-title measurements-description",
              "<title id=\"measurements-title\">Prompt-defined video measurements</title>"
              "<desc id=\"measurements-description\">Each panel contains one camera, measurement definition, provider "
              "and model. Unknown values are gaps. Data is retained in memory for at most twenty-four hours. " +
                  descriptions + "</desc>",
              updates::byte_search);
    return out;
  } catch (const std::exception& e) {
    return unexpected(render_error(e));
  }
}

}  // namespace rudivedava::analytics::measurements
