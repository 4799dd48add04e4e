#pragma once
// The acquisition tab's screenshot scene words: "analytics-empty" (a report
// without points) and "analytics-history" (an hour of figures with the
// chart history shown on its first page).

#include <span>

#include "gui/analytics/sheet_page.hpp"
#include "gui/features/analytics_sheet/analytics_sheet.hpp"
#include "gui/scene/table.hpp"

namespace rudivedava::gui::features::analytics_sheet {

namespace history = analytics::history;

// The tab's state and the sheet record whose open flag and page it sets.
struct ScenePart {
  State& state;
  analytics::Sheet& sheet;
};
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::analytics_sheet
