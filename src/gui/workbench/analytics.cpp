// The analytics sheet in the window: opened by its message when nothing
// else covers the window, its two tabs, and the acquisition tab's charts
// loaded on the window's threads and drawn by the platform's SVG drawing.
#include <algorithm>

#include "gui/features/analytics_sheet/analytics_sheet_view.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements_view.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace charts = features::analytics_sheet;

analytics::chart::Layout analytics_layout(const Workbench& w) {
  return analytics::chart::layout(w.layout->window_size.width, dark(w), display_flags().increase_contrast);
}

charts::Context analytics_context(const Workbench& w) {
  return {.open = w.measurements->sheet.open,
          .acquisition = w.measurements->sheet.page == analytics::Page::charts,
          .layout = analytics_layout(w),
          .now = w.now,
          .threads = w.workers.get(),
          .session = w.session,
          .rasterise = w.svg_rasterise};
}

Task Workbench::analytics_message(const charts::Msg& m) {
  Task out;
  if (const auto* show = std::get_if<charts::ShowAnalytics>(&m)) {
    if (!show->open) return measurements_message(features::measurements::ShowSheet{false});
    // Already open, or something else in front: nothing happens.
    if (measurements->sheet.open || features::sheets::modal_state(*sheets, sheet_covers(*this))) return {};
    out = measurements_message(features::measurements::ShowSheet{true});
  }
  auto u = charts::update(*analytics_sheet, m, analytics_context(*this));
  out.join(lifted<msg::AnalyticsCharts>(std::move(u.task)));
  return out;
}

features::sheets::Front Workbench::analytics_card(const Palette& palette) const {
  const bool on_charts = measurements->sheet.page == analytics::Page::charts;
  auto card = [this, &palette, on_charts] {
    auto body = ui::column<Message>();
    body->spacing = 14;
    body->width = ui::Length::fill();
    std::vector<pieces::SegmentOption> tabs;
    tabs.push_back({"Acquisition", "Frame rate, payload, missed frames and session history",
                    measurements_msg(features::measurements::AnalyticsView{0}), ui::named_id("analytics-tab-acquisition")});
    tabs.push_back({"Prompt measurements", "Configure measurements and review collected values",
                    measurements_msg(features::measurements::AnalyticsView{1}), ui::named_id("analytics-tab-measurements")});
    body->push(pieces::segmented("Session analytics views", std::move(tabs), on_charts ? 0 : 1, true, palette));
    if (on_charts)
      body->push(
          lifted<msg::AnalyticsCharts>(charts::view(*analytics_sheet, analytics_context(*this).layout, palette)));
    else
      body->push(
          lifted<msg::AnalyticsSheet>(features::measurements::view(*measurements, measurements_context(), palette)));
    Sheet s;
    s.palette = palette;
    s.title = "Session analytics";
    s.icon = Icon::pulse;
    s.close_message = analytics_msg(charts::ShowAnalytics{false});
    s.content = std::move(body);
    s.width = std::min(1060.0f, std::max(0.0f, layout->window_size.width - 48.0f));
    s.max_height = features::sheets::sheet_height_bound(layout->window_size.height);
    // Both tabs as tall as the window allows: switching them never moves the sheet.
    s.min_height = s.max_height;
    s.header_rule = analytics_sheet->sheet_flag;
    s.on_scrolled = [](bool scrolled) { return analytics_msg(charts::AnalyticsSheetFlag{scrolled}); };
    return sheet(std::move(s));
  };
  if (!on_charts) return {card(), std::nullopt};
  // The charts tab is made once per change of what it shows, not on every
  // view pass: the frames between two reloads change nothing it reads.
  const std::uint64_t key = charts::content_key(
      *analytics_sheet,
      {.palette = &palette, .window = layout->window_size, .layout = analytics_context(*this).layout});
  // Its layout and drawing too, while nothing reached its states.
  return {nullptr, std::nullopt, std::move(card), key};
}

}  // namespace rudivedava::gui
