#pragma once
// What the analytics sheet's acquisition tab hears: the sheet opened or
// closed, the sheet container's flag, an input of the chart history, and
// the charts drawn on the window's threads.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/analytics/chart.hpp"
#include "gui/analytics/history.hpp"
#include "gui/platform/image.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::analytics_sheet {

using SharedSnapshot = analytics::history::SharedSnapshot;

// One chart: its SVG text and the picture rasterised from it (empty where
// the platform draws no SVG, as on the fake shell).
struct Chart {
  std::shared_ptr<const std::string> svg;
  Image picture;
};
using Charts = std::array<Chart, 3>;

// The worker's one answer: the failure text, or the snapshot with its three
// charts and the layout they were drawn for, and the lines that describe
// its measurements (made where the snapshot was: they read every point).
struct Drawn {
  SharedSnapshot snapshot;
  Charts charts;
  analytics::chart::Layout layout;
  std::vector<std::string> measurements;
};
using Rendered = std::variant<std::string, Drawn>;

// True opens the sheet (the toolbar's Analytics button), false closes it.
struct ShowAnalytics {
  bool open = true;
};
// The sheet's body scrolled away from its start (the rule under the title
// shows) or back.
struct AnalyticsSheetFlag {
  bool flag = false;
};
struct AnalyticsHistory {
  analytics::history::Input input;
};
struct ChartsRendered {
  Rendered rendered;
};
// The sheet's tab changed to the charts (true) or away from them.
struct AcquisitionShown {
  bool shown = true;
};

RDV_MESSAGE_LIST(Msg, ShowAnalytics, AnalyticsSheetFlag, AnalyticsHistory, ChartsRendered, AcquisitionShown);

}  // namespace rudivedava::gui::features::analytics_sheet
