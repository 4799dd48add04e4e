#pragma once
// The small builders and rules the capture panel, the video panel and the
// panel list share: labelled form rows, number fields, the busy spinner,
// the output folder preview and the one-line video summary.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/elements/kit.hpp"
#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/ui/ui.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::capture {

using Element = ui::Element<Message>;

using kit::boxed;
using kit::paragraph;
using kit::row;
using kit::sided;
using kit::text;
// 12 px secondary text.
Element caption(std::string t, const Palette& p);
// A full-width column.
std::unique_ptr<ui::Linear<Message>> column(float spacing);

// A long text (a file name) keeps both ends, cut in the middle to fit
// `room` px at `size` points (in the monospace face when `monospace`).
std::string middle_cut(const std::string& t, float room, float size, bool monospace = false);
// The text's start with "…" at its end, to fit `room` px.
std::string end_cut(const std::string& t, float room, float size);
// The width of a panel's content in the side column.
inline constexpr float kCardWidth = 248;

// A duration in whole milliseconds, never negative.
std::int64_t elapsed_ms(Instant now, Instant since);

// The busy spinner's frame: (elapsed ms / 120) mod 8, frozen at 0 before
// its origin and during a screenshot run.
std::uint8_t spinner_index(Instant now, Instant origin, bool screenshot);
// Eight spokes from the top, clockwise; each earlier one 10 % fainter.
Element busy_spinner(float size, Color colour, std::uint8_t index);

// What an invalid text of a panel's number field says; none for fields the
// panels do not show.
std::optional<std::string_view> field_message(Num kind);
// A number field: its typed text, else `value`; its typing is the message
// `on_input` makes of the text, and an invalid text shows the field's
// message.
Element number_field(const std::map<Num, std::string>& typed, Num kind, std::string value, std::string label,
                     std::function<Message(const std::string&)> on_input);

// A labelled form row: the label fills, the control takes 136 px. The unit
// form keeps the unit 28 px wide beside the control.
Element panel_row(std::string label, Element control, const Palette& p);
Element panel_row(std::string label, Element control, std::string unit, const Palette& p);

// A full-width row of two, pushed to its ends, centred across.
Element spread(Element first, Element last);
// A 16 px check box beside its 13-point label, inside a button (padding 5
// above and below, 10 at the sides) that reads as a check box and sends
// `on_toggle`; disabled without it. `look` is the button's style.
Element checkbox(std::string label, bool checked, std::optional<Message> on_toggle, const Palette& p,
                 std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)> look = style::secondary);

// Where the next file goes: "{title} {name}" and, when the folder preview
// has one, "in {folder}/" under it; the whole path and the help in its
// tooltip.
Element output_location(std::string title, const std::string& next_file, const std::optional<std::string>& folder,
                        std::string_view help, const Palette& p);

// The folder button that shows a saved file in the file manager.
Element reveal_button(const std::string& path, const Palette& p);

// A card's header that opens and closes its section: it sends `on_toggle`.
Element card_header(std::string title, std::optional<std::string> summary, Message on_toggle, bool open,
                    const Palette& p);

// Two or more options side by side, the chosen one raised; each sends its
// message. As tabs they read as tabs to a screen reader, else as radio
// buttons.
struct SegmentOption {
  std::string label;
  std::optional<std::string> description;
  Message message;
  std::optional<WidgetId> id;
};
Element segmented(std::vector<SegmentOption> options, std::size_t selected, bool tabs,
                  const Palette& p);
// The same as a group named `name` (a tab list or a radio group): the arrow
// keys, Home and End move among the options and choose the one they land
// on, and each description shows as its option's tooltip.
Element segmented(std::string name, std::vector<SegmentOption> options, std::size_t selected, bool tabs,
                  const Palette& p);

// The folder an output template saves into, up to its first placeholder,
// shown home-relative (under the capture root's parent as "~/"); none when
// the template names no folder before a placeholder.
std::optional<std::string> output_folder_preview(std::string_view output_template,
                                                 const std::filesystem::path& capture_root);
// A path under the capture root's parent folder as "~/" and the rest.
std::string home_relative(const std::filesystem::path& path, const std::filesystem::path& capture_root);

// The recording codecs (key, label) in menu order.
const std::vector<Choice>& codecs();
// "H.264 · 30 fps · 4M · libx264": codec label (or the key as it is), frame
// rate, the bitrate and the encoder unless empty or "auto".
std::string codec_label(std::string_view codec, double fps, std::string_view bitrate, std::string_view encoder);

}  // namespace rudivedava::gui::capture
