#pragma once
// The window's activity drawer, drawn from what the window hands it; its
// buttons send the layout's own messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "gui/features/activity_log/rows.hpp"
#include "gui/features/layout/messages/layout_messages.hpp"
#include "gui/notice/notice.hpp"
#include "gui/style/style.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/toolkit/ui/ui.hpp"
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

// What the drawer draws from: the session's log and activity as the
// snapshot shares them, and what their rows' texts need. Only the rows in
// view are worked out, when they are made: a log of thousands of lines
// costs a redraw no more than the rows it shows.
struct ActivityModel {
  session::log::LogList logs;
  std::shared_ptr<const std::vector<std::uint64_t>> log_keys;  // activity_log::line_keys of `logs`
  std::shared_ptr<const std::vector<session::activity::SessionActivity>> commands;
  std::vector<std::pair<std::string, std::string>> cameras;  // the session's cameras: id, shown text
  std::string own_actor, launch_actor;
  std::set<std::string> agents;  // the assistant tasks this window started
  std::optional<std::string> marked_camera;
  bool copied = false;             // the log was copied just now
  std::uint8_t spinner_phase = 0;  // of a running command's mark
};

// The drawer's model over the snapshot's log and activity; `log_keys` when
// they were worked out for this log already, else none.
ActivityModel activity_model(session::log::LogList logs, std::shared_ptr<const std::vector<std::uint64_t>> log_keys,
                             std::shared_ptr<const std::vector<session::activity::SessionActivity>> commands,
                             std::vector<std::pair<std::string, std::string>> cameras, const activity_log::Own& own,
                             std::optional<std::string> marked_camera);
// The same over a whole snapshot, copied.
ActivityModel activity_model(const session::SessionSnapshot& snapshot,
                             std::vector<std::pair<std::string, std::string>> cameras, const activity_log::Own& own,
                             std::optional<std::string> marked_camera = std::nullopt);

// The texts of log line `i` and of command `i`.
LogLine log_line(const ActivityModel& m, std::size_t i);
CommandLine command_line(const ActivityModel& m, std::size_t i);

// The row with its date heading above it when `heading` is given:
// "{section} · {heading}", read as a heading.
ui::Element<Msg> activity_log_note(ui::Element<Msg> row, const std::optional<std::string>& heading,
                                   std::string_view section, std::uint64_t node, const Palette& palette);

ui::Element<Msg> activity_panel(const ActivityModel& model, const Palette& palette);

}  // namespace rudivedava::gui::features::layout
