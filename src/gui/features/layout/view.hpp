#pragma once
// The window's activity drawer, drawn from what the window hands it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/features/activity_log/rows.hpp"
#include "gui/message/message.hpp"
#include "gui/notice/notice.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/ui/ui.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::layout {

// One line of the session's log, under "Diagnostics".
struct LogLine {
  time_format::TimeTexts time;
  notice::Level level = notice::Level::info;  // a warning or error has its mark
  std::string message;
  std::uint64_t key = 0;  // the line's, which keeps its nodes across passes
};

// One command a client submitted, under "Command updates", in the order
// the session lists them.
struct CommandLine {
  std::uint64_t id = 0;  // the record's: "Command {id}", and its nodes across passes
  time_format::TimeTexts time;
  activity_log::Look look = activity_log::Look::queued;
  std::string title, description;
  std::optional<std::string> detail;
  bool marked = false;  // the camera the drawer was opened for
};

struct ActivityModel {
  std::vector<LogLine> logs;
  std::vector<CommandLine> commands;
  bool copied = false;            // the log was copied just now
  std::uint8_t spinner_phase = 0;  // of a running command's mark
};

// What the drawer shows of the snapshot: every log line, every activity
// record with its camera as `camera_text` names a known one, titled for
// the window `own` is.
ActivityModel activity_model(const session::SessionSnapshot& snapshot,
                             const std::function<std::optional<std::string>(const std::string&)>& camera_text,
                             const activity_log::Own& own, const std::optional<std::string>& marked_camera);

// The row with its date heading above it when `heading` is given:
// "{section} · {heading}", read as a heading.
ui::Element<Message> activity_log_note(ui::Element<Message> row, const std::optional<std::string>& heading,
                                       std::string_view section, std::uint64_t node, const Palette& palette);

ui::Element<Message> activity_panel(const ActivityModel& model, const Palette& palette);

}  // namespace rudivedava::gui::features::layout
