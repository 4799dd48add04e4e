#pragma once
// The small blocks every view of the task sheet is made of. Each is a pure
// function of its arguments (and of the sheet's state where it reads one);
// presses come out as the sheet's inputs in the assistant's messages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/toolkit/button/button.hpp"
#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/features/assistant/tasks/state.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::assistant {

// "steps[2].args" → "steps.2.args": the plan cards split it at the dots.
std::string dotted_field_path(std::string_view path);

}  // namespace rudivedava::gui::features::assistant

namespace rudivedava::gui::features::assistant::tasks {

// The sheet's input as the assistant's message.
Msg lift(Input input);

enum class Tone : std::uint8_t { Success = 0, Warning = 1, Danger = 2 };

// A full-width column, and a space taking a row's free width.
std::unique_ptr<ui::Linear<Msg>> stack(float spacing);
ui::Element<Msg> spring();

// A small section heading, read as a heading.
ui::Element<Msg> caption(std::string text);
// A secondary, wrapping line: hints and notes.
ui::Element<Msg> note(std::string text, const Palette& palette);
// The tone's glyph, 12 points in its colour.
ui::Element<Msg> tone_glyph(Tone tone, const Palette& palette);
// The tone's glyph and the text, in the tone's colour.
ui::Element<Msg> notice_line(std::string text, Tone tone, const Palette& palette);
// A labelled check box; without a toggle it is disabled and sends nothing.
ui::Element<Msg> check_row(std::string label, bool checked, std::optional<Input> toggle, const Palette& palette);
// A button of `content` padded `vertical` above and below and `horizontal`
// at the sides, read as `label` with `help` as its description; disabled
// without a press.
std::unique_ptr<button::Button<Msg>> padded_button(ui::Element<Msg> content, std::string label,
                                                   std::optional<std::string> help, float vertical, float horizontal,
                                                   button::StyleFn look, std::optional<Msg> on_press);
// A card holding a column of blocks.
ui::Element<Msg> soft_card(ui::Element<Msg> content, const Palette& palette);

// "%H:%M:%S" of a Unix millisecond time: in UTC before a task context is
// gathered ("—" past the calendar), else at the context's fixed offset or
// the machine's offset at that instant.
std::string clock_text(const State& state, std::uint64_t unix_ms);

// used ÷ limit; with no limit, full when anything is used.
double meter_ratio(double used, double limit);
// Danger from a full meter, warning from 80 %, else the accent; legible.
Color meter_colour(const Palette& palette, double ratio);
// "Rounds 12 of 40" with its bar, read as a progress indicator.
ui::Element<Msg> budget_meter(std::string label, std::string used_text, std::string limit_text, const Palette& palette,
                              double used, double limit);

// The banner of a task that did not finish; none without such a record.
std::optional<ui::Element<Msg>> unfinished_view(const State& state, const Palette& palette);
// The camera dataset line of the gathered context.
ui::Element<Msg> dataset_summary_view(const State& state, const Palette& palette);

// The log panel lays out at most this much of a log, the newest records.
inline constexpr std::size_t kLogTailBytes = 1'048'576;
// What the panel shows of a log: whole records from the end within the
// bound (the newest record's end alone when it is longer), and how many
// records come before it.
struct LogTail {
  std::string_view text;
  std::size_t left_out = 0;
};
LogTail log_tail(std::string_view log);
// "3 earlier records are not shown." or none when all show.
std::optional<std::string> left_out_note(std::size_t left_out);
// The task log panel with its "Close log" button; `log` is never changed
// once read (none shows an empty log).
ui::Element<Msg> log_view(const std::shared_ptr<const std::string>& log, const Palette& palette);

}  // namespace rudivedava::gui::features::assistant::tasks
