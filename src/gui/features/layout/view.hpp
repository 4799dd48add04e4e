#pragma once
// The window's chrome around the stage: the toolbar under the body and the
// activity drawer, drawn from what the window hands them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/notice/notice.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/ui/ui.hpp"

namespace rudivedava::gui::features::layout {

struct ToolbarModel {
  bool sidebar_shown = false;
  bool scanner = false;       // the camera scans: "Scan" in place of "Capture"
  bool capture_free = false;  // a camera to capture from, no capture of it under way
  bool capture_all = false;   // more than one camera
  bool activity_open = false;
  std::optional<notice::Level> alert;  // a warning or error in the log the drawer has not shown yet
};

ui::Element<Message> toolbar(const ToolbarModel& model, const Palette& palette);

// One entry of the session's activity, newest first.
struct ActivityLine {
  std::uint64_t id = 0;  // the entry's, which keeps its time cell's node across passes
  time_format::TimeTexts time;
  std::string head;   // the label, with the camera unless the label names it
  std::string state;  // "Done · 3/3 frames · Alex · Human"
  bool failed = false;
  std::optional<std::string> detail;
  bool marked = false;  // the camera the drawer was opened for
};

struct ActivityModel {
  std::vector<ActivityLine> lines;
  bool copied = false;  // the log was copied just now
};

ui::Element<Message> activity_panel(const ActivityModel& model, const Palette& palette);

}  // namespace rudivedava::gui::features::layout
