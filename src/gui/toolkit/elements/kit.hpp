#pragma once
// The kit of small elements the workbench views share. Each is built anew on
// every view pass from its arguments and the window's palette and keeps no
// state of its own; presses come out as messages of the view's own type `M`
// (the root message where a caller names none). The builders are defined in
// kit_impl.hpp, which a view typed to its own message includes; the root
// message's are built once beside it (gui/message/kit.cpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "genicam/feature_info.hpp"
#include "gui/toolkit/button/button.hpp"

namespace rudivedava::gui {

namespace text_input {
template <class Msg>
struct TextField;
}

struct Message;  // the root message: the builders' message unless a caller names another
using Instant = std::chrono::steady_clock::time_point;

// The icons the views draw, by their glyph in the icon font.
enum class Icon : std::uint8_t {
  copy, caret_right, caret_down, caret_left, check_circle, x, play_fill, stop_fill, warning, warning_circle, info,
  arrows_clockwise, camera, printer, zoom_out, zoom_in, chart_bar, crosshair, corners_out, corners_in, sidebar_simple,
  folder, broadcast, plus, folder_plus, cloud_arrow_up, sliders_horizontal, clock_counter_clockwise, scan,
  gear_six, question, sparkle, lock, network, usb, cube, video_camera, webcam, monitor, arrow_clockwise, hard_drives,
  software_update, pulse,
};

struct Glyph {
  platform::FontFamily family;
  char32_t code;
};
Glyph icon_glyph(Icon icon);

// The glyph centred in a size × size box.
template <class M = Message>
ui::Element<M> icon(Icon icon, Color color, float size);

// The busy spinner: eight spokes from the top, clockwise, the one at `index`
// (0..7) the brightest and each earlier one 10 % fainter.
template <class M = Message>
ui::Element<M> spinner(float size, Color colour, std::uint8_t index);

// The element under a veil of `color` that fades as `progress` goes from 0
// (the colour at its own alpha) to 1 (gone; from 0.999 on no veil at all);
// a negative progress counts as 0. Flashes a row that was just added.
template <class M = Message>
ui::Element<M> flash_veil(std::type_identity_t<ui::Element<M>> element, Color color, float radius, float progress);

// The content with a tooltip below it (the tip is also its accessible
// description).
template <class M = Message>
ui::Element<M> tip(std::type_identity_t<ui::Element<M>> content, std::string text);
// The same with a title line above the text.
template <class M = Message>
ui::Element<M> titled_tip(std::type_identity_t<ui::Element<M>> content, std::string title, std::string text);

// A full-width header of a collapsible section: the caret turning with the
// section's openness (0 closed, 1 open), the label and an optional summary
// at the right end.
template <class M = Message>
ui::Element<M> disclosure_header(std::string label, std::optional<std::string> summary, std::type_identity_t<M> on_press,
                                 const Palette& palette, float openness);

// The header's caret at 11 px in the secondary text: pointing right closed,
// down open, and turning between them while the section moves.
template <class M = Message>
ui::Element<M> disclosure_caret(float openness);

template <class M = Message>
ui::Element<M> section_heading(std::string text, const Palette& palette);

// The danger notice: the warning-circle glyph at 11 px, in a box one text
// line high, and the text at 11 px wrapping beside it, 5 apart, both in the
// danger ink (the secondary text when `muted`: an error a pending retry may
// clear); read out as an alert. It fills its width.
template <class M = Message>
ui::Element<M> section(std::string text, const Palette& palette, bool muted = false);

// A command with a copy button that sends `on_copy`; `copied` shows the
// check mark.
template <class M>
ui::Element<M> copy_button(std::string command, bool copied, const Palette& palette, std::type_identity_t<M> on_copy);
// Whether a copy box shows "Copied": its text was the last copied, at most
// 1.5 s ago; a copy time after `now` counts as no time passed.
bool recently_copied(const std::optional<std::string>& last_copied, Instant copied_at, std::string_view command,
                     Instant now);

// A bare icon button; without a message it is disabled.
template <class M = Message>
ui::Element<M> icon_button(Icon icon, Color color, std::type_identity_t<std::optional<M>> on_press);

// The stage's and status strip's start/stop button. While busy it shows a
// spinner at `spinner_phase` (0..7), looks pressed and sends nothing.
template <class M = Message>
std::unique_ptr<button::Button<M>> stream_button(bool streaming, std::string label,
                                                 std::type_identity_t<std::optional<M>> on_press, bool busy,
                                                 std::uint8_t spinner_phase, const Palette& palette);

// A 16 px check box in the check box style, the icon font's check glyph in
// it when `checked`; inside a button it shows the button's hover (a row's
// whole width is its control).
template <class M = Message>
ui::Element<M> check_box(bool checked, bool enabled);

// A round dot of `diameter` in `color`: connection, recording and health marks.
template <class M = Message>
ui::Element<M> status_dot(Color color, float diameter);

// A pill in a tint with an optional text and a tooltip below it; without a
// text it is announced by its tooltip.
template <class M = Message>
ui::Element<M> status_badge(std::type_identity_t<ui::Element<M>> leading, std::optional<std::string> text, Color tint,
                            std::type_identity_t<std::optional<M>> on_press, std::string tooltip);

// The width a text will take at a font size, estimated from character
// classes, for laying out before shaping.
float text_width(std::string_view text, float size);

// ---- the builders views share ----
namespace kit {
// A line of text, and wrapping text (a word longer than a line cut between
// characters), at a size in one colour.
template <class M = Message>
ui::Element<M> text(std::string t, float size, Color colour, platform::FontWeight weight = platform::FontWeight::regular);
template <class M = Message>
ui::Element<M> paragraph(std::string t, float size, Color colour);
// The element in a box of a fixed width (a form's label cell).
template <class M = Message>
ui::Element<M> boxed(std::type_identity_t<ui::Element<M>> e, float width);
// A row with spacing, its children centred across.
template <class M = Message>
std::unique_ptr<ui::Linear<M>> row(float spacing);
// A button's content with `extra` px more room at each side (fixed spaces
// inside the content, where a row's own spacing must not reach them).
template <class M = Message>
ui::Element<M> sided(std::type_identity_t<ui::Element<M>> content, float extra);
// A button's content with `extra` px of room above and below it (a button
// with no padding of its own then has no room at the sides).
template <class M = Message>
ui::Element<M> upright(std::type_identity_t<ui::Element<M>> content, float extra);
// The field with a leading icon drawn over its left room: the icon starts at
// the field's left padding and the text `gap` after it (the left padding
// grows by the icon and the gap). More layers over the field, such as a
// clear button at its end, go on the returned stack through `field_layer`.
template <class M = Message>
std::unique_ptr<ui::Stack<M>> leading_icon_field(text_input::TextField<M> field,
                                                 std::type_identity_t<ui::Element<M>> icon, float icon_size,
                                                 float gap);
// The content scrolled up and down under the id, with the side columns'
// room around it: 4 above, 20 right, 24 below, 18 left.
template <class M = Message>
ui::Element<M> padded_scroll(std::type_identity_t<ui::Element<M>> content, WidgetId id);
// A layer over a field `height` tall (`text_input::input_height`), its
// content vertically centred and placed at `x`.
template <class M = Message>
ui::Element<M> field_layer(std::type_identity_t<ui::Element<M>> content, float height, ui::Align x);
}  // namespace kit

// ---- texts ----

// When keys last changed, for highlights that fade out.
struct FadeMarks {
  std::map<std::string, Instant> marks;
  std::chrono::nanoseconds fade{std::chrono::seconds(1)};
};
// 1 right after a mark, falling with a cubic ease-out to 0 at the fade's
// end; 0 for a key never marked.
float fade_level(const FadeMarks& marks, const std::string& key, Instant now);

// The first character in its full upper-case form.
std::string capitalize(std::string_view text);
std::optional<std::string> feature_unit(const genicam::FeatureInfo& feature);
std::string feature_number_text(double value);
// The home folder from HOME; none when unset, empty or the root.
std::optional<std::filesystem::path> home_folder();
std::string home_relative_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);
std::string folder_label(const std::filesystem::path& path);
// "today at 14:05", "yesterday at 09:30" or "on 7 Mar 2025" in local time;
// none for a text that is not an RFC 3339 time. `now` is the current time.
std::optional<std::string> relative_time_text(const std::optional<std::string>& rfc3339,
                                              std::chrono::system_clock::time_point now);

// The capture tags the window's fields fill, and what the output template
// still needs: the first missing tag, and the hint that says where to fill
// it and what it chooses ("Fill in Station in Capture tags to choose the
// folder").
struct CaptureTags {
  std::string note, station, label, lot, line, part;
};
std::optional<std::string> first_missing_tag(std::string_view output_template, const CaptureTags& tags);
std::optional<std::string> tag_field_help(std::string_view output_template, const CaptureTags& tags);

}  // namespace rudivedava::gui
