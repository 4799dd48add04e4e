#pragma once
// The small builders and rules the capture panel, the video panel and the
// panel list share: labelled form rows, number fields, the busy spinner,
// the output folder preview and the one-line video summary. The builders
// make elements of any message type `M` (the root message where a caller
// names none) and are defined in pieces_impl.hpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/toolkit/elements/kit.hpp"
#include "gui/values/choice.hpp"
#include "gui/values/number.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::pieces {

using Element = ui::Element<Message>;

using kit::boxed;
using kit::paragraph;
using kit::row;
using kit::sided;
using kit::text;
// 12 px secondary text.
template <class M = Message>
ui::Element<M> caption(std::string t, const Palette& p);
// A full-width column.
template <class M = Message>
std::unique_ptr<ui::Linear<M>> column(float spacing);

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
template <class M = Message>
ui::Element<M> busy_spinner(float size, Color colour, std::uint8_t index);

// What an invalid text of a panel's number field says; none for fields the
// panels do not show.
std::optional<std::string_view> field_message(Num kind);
// The name a screen reader reads for a number field ("Capture count"),
// whatever caption its row shows beside it.
std::string_view field_name(Num kind);
// A number field: its typed text, else `value`, named for its kind and
// with no placeholder (the names do not fit its width, and its row's
// caption and unit stand beside it); its typing is the message `on_input`
// makes of the text. A text it refuses draws the field with a red border
// and puts the field's message under it (the column grows downwards, so a
// caption or unit beside the field stays where it was).
template <class M = Message>
ui::Element<M> number_field(const std::map<Num, std::string>& typed, Num kind, std::string value,
                            std::type_identity_t<std::function<M(const std::string&)>> on_input);
// The 11 px line under a field that says why its text is refused, in the
// danger ink of the window's palette.
template <class M = Message>
ui::Element<M> field_error(std::string message);
// `content` with `top` px of room above it: a caption or unit beside a
// field lined up with the field's first line.
template <class M = Message>
ui::Element<M> top_padded(std::type_identity_t<ui::Element<M>> content, float top);

// A labelled form row: the label fills, the control takes 136 px. The unit
// form keeps the unit 28 px wide beside the control.
template <class M = Message>
ui::Element<M> panel_row(std::string label, std::type_identity_t<ui::Element<M>> control, const Palette& p);
template <class M = Message>
ui::Element<M> panel_row(std::string label, std::type_identity_t<ui::Element<M>> control, std::string unit,
                         const Palette& p);

// A full-width row of two, pushed to its ends, centred across.
template <class M = Message>
ui::Element<M> spread(std::type_identity_t<ui::Element<M>> first, std::type_identity_t<ui::Element<M>> last);
// A 16 px check box beside its 13-point label, inside a button (padding 5
// above and below, 10 at the sides) that reads as a check box and sends
// `on_toggle`; disabled without it. `look` is the button's style.
template <class M = Message>
ui::Element<M> checkbox(std::string label, bool checked, std::type_identity_t<std::optional<M>> on_toggle,
                        const Palette& p,
                        std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)> look = style::secondary);

// A panel's full-width action: the leading element and the 13-point medium
// label, 8 apart, centred, with 9 above and below and 14 at the sides, in
// `look`. It sends `on_press` unless busy; while busy it neither reacts to
// the pointer nor greys out (the look is asked for its resting state).
template <class M = Message>
std::unique_ptr<button::Button<M>> action_button(std::type_identity_t<ui::Element<M>> lead, std::string label,
                                                 button::StyleFn look, std::type_identity_t<std::optional<M>> on_press,
                                                 bool busy);

// Where the next file goes: "{title} {name}" and, when the folder preview
// has one, "in {folder}/" under it. Its tooltip names the file's folder,
// the whole path and the help, or the path and the help for a bare name.
template <class M = Message>
ui::Element<M> output_location(std::string title, const std::string& next_file,
                               const std::optional<std::string>& folder, std::string_view help, const Palette& p);

// The folder button that shows a saved file in the file manager: it sends
// `on_reveal`.
template <class M>
ui::Element<M> reveal_button(const Palette& p, std::type_identity_t<M> on_reveal);

// The Scan network button: the network glyph and "Scan network", or a
// spinner at `spinner` and "Scanning network…" while a scan runs (then it
// is disabled); its tip says what a scan does. It sends `on_scan`.
template <class M>
ui::Element<M> scan_button(bool scanning, std::uint8_t spinner, const Palette& p, std::type_identity_t<M> on_scan);

// A card's header that opens and closes its section: it sends `on_toggle`.
template <class M = Message>
ui::Element<M> card_header(std::string title, std::optional<std::string> summary, std::type_identity_t<M> on_toggle,
                           bool open, const Palette& p);

// Two or more options side by side, the chosen one on a pill; each sends its
// message. They form a group named `name`, as tabs a tab list and else a
// radio group, so a screen reader reads what the choice is about; the
// arrow keys, Home and End move among the options and choose the one they
// land on, and each description shows as its option's tooltip. There is
// deliberately no form without a name. With a `position` (the animated
// index of the chosen option, 0.4 on its way from the first to the second)
// the selection pill slides there and each label brightens as it
// arrives; at the chosen index it rests under its option. An option
// without a message is drawn and read as disabled, and the arrow keys pass
// over it.
template <class M>
struct BasicSegmentOption {
  std::string label;
  std::optional<std::string> description;
  std::optional<M> message;
  std::optional<WidgetId> id;
};
using SegmentOption = BasicSegmentOption<Message>;
template <class M = Message>
ui::Element<M> segmented(std::string name, std::type_identity_t<std::vector<BasicSegmentOption<M>>> options,
                         std::size_t selected, bool tabs, const Palette& p,
                         std::optional<float> position = std::nullopt);

// The folder an output template saves into, up to its first placeholder,
// shown home-relative (under the capture root's parent as "~/"); none when
// the template names no folder before a placeholder.
std::optional<std::string> output_folder_preview(std::string_view output_template,
                                                 const std::filesystem::path& capture_root);
// A file path's file name and folder, split at its last / or \ (a
// separator at the very start is the folder itself).
std::pair<std::string, std::string> split_path(std::string_view path);
// A path under the capture root's parent folder as "~/" and the rest.
std::string home_relative(const std::filesystem::path& path, const std::filesystem::path& capture_root);

// The recording codecs (key, label) in menu order.
const std::vector<Choice>& codecs();
// "H.264 · 30 fps · 4M · libx264": codec label (or the key as it is), frame
// rate, the bitrate and the encoder unless empty or "auto".
std::string codec_label(std::string_view codec, double fps, std::string_view bitrate, std::string_view encoder);

}  // namespace rudivedava::gui::pieces
