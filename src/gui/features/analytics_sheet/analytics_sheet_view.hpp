#pragma once
// The acquisition tab as the window draws it: totals, the three charts with
// the camera data volume, the chart history, and one line per camera. It
// reads the tab's state only; ids of its rows are made as they first show.

#include <string_view>

#include "gui/features/analytics_sheet/analytics_sheet.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::analytics_sheet {

// `current` is the layout for the window now.
ui::Element<Msg> view(const State& state, const Layout& current, const Palette& palette);

// The chart history: what the charts show in words (`measurements`, the
// measurement lines of `charts`), and the held snapshot a page at a time.
ui::Element<Msg> history_view(const analytics::history::State& state, const analytics::history::Snapshot& charts,
                              const std::vector<std::string>& measurements, const Palette& palette);

// What a chart cell tells a screen reader after its title: a drawn chart,
// or the placeholder while the chart is drawn again at a new size.
inline constexpr std::string_view kChartDescription = "Time plot of retained session measurements.";
inline constexpr std::string_view kPlaceholderDescription =
    "Updating chart layout. Retained measurements remain available in the chart history.";

// A byte count in the unit that reads best: "1.00 GiB" from 1 GiB on,
// "3.0 MiB" from 1 MiB on, else "0.5 KiB".
std::string size_text(std::uint64_t bytes);
// The texts of a data-volume row: "3.0 MiB · 75% of shown · 3,145,728 bytes".
std::string volume_text(std::uint64_t bytes, std::uint64_t total, std::size_t shown);
// "{} frames acquired · {} payload" (the size by `size_text`) and its
// missed-frames line.
std::string totals_line(const analytics::history::Snapshot& s);
std::string missed_line(const analytics::history::Snapshot& s);
std::string camera_status(const rudivedava::analytics::CameraAnalytics& c);

}  // namespace rudivedava::gui::features::analytics_sheet
