/*
 * Builds the quick guide sheet from a GuideModel and a palette: an update banner, the first steps,
 * help on connecting cameras, the shortcut lists and the hand-off to a terminal or agent.
 * quick_guide stacks these parts, and what they show follows from the model passed in, so a change
 * appears when the sheet is built again. Progress through the steps is derived by step_done and
 * current_step, which have to agree with each other. Shortcut texts come from the key bindings of
 * the model's platform. Buttons change nothing themselves: they carry messages such as Follow,
 * CopyText or ShowGuide, and a button whose action is not possible now is built without one.
 */
#include "gui/features/guide_sheet/guide/guide.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::scene {

namespace {

using features::guide_sheet::CopyText;
using features::guide_sheet::Follow;
using features::guide_sheet::Offer;
using features::guide_sheet::RevealCapture;
using features::guide_sheet::ShowAgentSheet;
using features::guide_sheet::ShowConnectingHelp;
using features::guide_sheet::ShowGuide;
using keys::Action;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Length;

using Ink = std::function<Color(const Palette&)>;
Color primary_ink(const Palette& p) { return p.text; }
Color secondary_ink(const Palette& p) { return p.text_secondary; }

std::unique_ptr<ui::Text<Msg>> text(std::string t, float size, Ink ink = nullptr,
                                    FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Msg>>(std::move(t), Font{FontFamily::sans, size, weight}, std::move(ink));
}

// Text that wraps to the width it gets.
std::unique_ptr<ui::Paragraph<Msg>> paragraph(std::string t, float size, Ink ink) {
  return std::make_unique<ui::Paragraph<Msg>>(std::move(t), Font{FontFamily::sans, size}, std::move(ink));
}

// Mostly used with a height of 0, as a horizontal gap or indent inside a row.
Element fixed_space(float width, float height) {
  return std::make_unique<ui::Space<Msg>>(Length::fixed(width), Length::fixed(height));
}
Element fill_space() { return std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()); }

// A neutral button whose content sits `vertical` from its top and bottom
// edges and `horizontal` from its sides.
std::unique_ptr<button::Button<Msg>> neutral_button(Element content, float vertical, float horizontal) {
  // The padding below is the same on all sides, so spacers in the row add the rest of the side
  // distance. With vertical 3 and horizontal 9, a padding of 3 and a spacer of 6 make 9. The
  // horizontal distance must not be smaller than the vertical one, or the spacers get a negative
  // width.
  auto row = ui::row<Msg>();
  row->cross = ui::Align::center;
  row->push(fixed_space(horizontal - vertical, 0));
  row->push(std::move(content));
  row->push(fixed_space(horizontal - vertical, 0));
  auto b = std::make_unique<button::Button<Msg>>(std::move(row));
  b->padding = vertical;
  b->style = style::secondary;
  return b;
}

// A titled button with an optional shortcut beside the title.
Element hint_button(std::string title, std::optional<std::string> shortcut, std::string description,
                    std::optional<Msg> message, float vertical, float horizontal) {
  auto row = ui::row<Msg>();
  row->spacing = 6;
  row->cross = ui::Align::center;
  row->push(text(std::move(title), 12));
  // An empty shortcut is skipped like a missing one, as first_shortcut returns an empty string for
  // an action without a key; pushing it would leave the row's gap of 6 after the title.
  if (shortcut && !shortcut->empty()) row->push(text(std::move(*shortcut), 11, secondary_ink));
  auto b = neutral_button(std::move(row), vertical, horizontal);
  // The label is the description, not the visible title: "Start" is labelled "Start the stream".
  b->label = std::move(description);
  // Without a message the button is still shown, but pressing it does nothing.
  b->on_press = std::move(message);
  return b;
}

// The text of the action's first binding, or an empty string when it has none or its key is 0.
// Unlike shown_binding it has no preference for "+" on the Mac, so a button and the shortcut list
// may show different chords for zooming in.
std::string first_shortcut(Action action, int platform) {
  const auto list = keys::bindings(action, platform);
  if (list.empty() || list.front().key == 0) return {};
  return keys::shortcut_text(list.front(), platform);
}

Element caption(std::string t, const Palette& palette) { return section_heading<Msg>(std::move(t), palette); }

// ---- the sheet's parts ----

Element update_banner(const std::string& version, const Palette& palette) {
  auto row = ui::row<Msg>();
  row->spacing = 10;
  row->cross = ui::Align::center;
  row->width = Length::fill();
  row->push(icon<Msg>(Icon::cloud_arrow_up, palette.accent_text, 16));
  row->push(paragraph(fmt::format("Rudivedava {} is available.", version), 13, primary_ink));
  auto view = neutral_button(text("View", 13), 5, 10);
  view->label = "View the available Rudivedava version";
  view->on_press = Msg(Follow{Offer::view_release});
  row->push(std::move(view));
  // One length per child in the order pushed: the paragraph takes the width that the icon and
  // button leave, and wraps within it. A child added to the row needs its length here.
  row->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  auto card = std::make_unique<ui::Container<Msg>>(inset<Msg>(std::move(row), 8, 12, 8, 12));
  card->width = Length::fill();
  return ui::styled<Msg>(std::move(card), style::group_card);
}

// The mark before a step's title: a check once the step is done, otherwise its number. The number
// is the enumerator's value plus one, so value 0 shows as 1, and the order of the Step enumerators
// is also the numbering the user sees.
Element step_badge(Step step, bool done, const Palette& palette) {
  Element mark;
  if (done) {
    mark = icon<Msg>(Icon::check_circle, palette.ink(palette.success), 14);
  } else {
    mark = text(std::to_string(static_cast<int>(step) + 1), 12, secondary_ink, FontWeight::semibold);
  }
  // At the box's top left; what does not fit the box is cut at its edges.
  auto box = std::make_unique<ui::Container<Msg>>(std::move(mark));
  // The fixed size keeps the titles lined up whether a row shows a check or a digit.
  box->width = Length::fixed(18);
  box->height = Length::fixed(26);
  box->clip = true;
  return box;
}

// The title of the series step's button, in the units of the selected camera. Without a selection
// the kind is not looked at, so a kind left in the model cannot change the wording.
std::string_view frames_label(camera_profile::CameraKind kind, bool selected) {
  if (!selected) return "Set Frames";
  switch (kind) {
    case camera_profile::CameraKind::line_scan: return "Set Blocks";
    case camera_profile::CameraKind::document_scanner: return "Set Pages";
    default: return "Set Frames";
  }
}

// Adds the controls for the step to do next to the end of its row. first_steps calls this for the
// current step alone, so at most one row of the guide offers an action.
void push_step_action(ui::Linear<Msg>& row, const GuideModel& m, Step step, const Palette& palette) {
  row.push(fixed_space(4, 0));
  switch (step) {
    case Step::connect:
      row.push(action_button(m.platform, palette, "Enter an address", Action::connect_address, "Enter an address",
                             Msg(Follow{Offer::enter_address})));
      // A known simulator takes the place of the offer to try one: the row then points to the list
      // on the left if any camera was discovered, and otherwise adds nothing. While a simulator
      // request is pending the button stays in place without its message, so it can't be sent
      // twice from here.
      if (m.simulator_known) {
        if (m.discovered_any) row.push(text("or pick one on the left", 12, secondary_ink));
      } else {
        row.push(guide_button("No camera? Try the simulator", std::nullopt, "Try the simulator",
                              m.simulator_pending ? std::nullopt : std::optional<Msg>(Follow{Offer::try_simulator}),
                              palette));
      }
      break;
    case Step::stream:
      // Starting needs a selected camera, and the step can be current without one because
      // current_step looks at the number of connected cameras, not at the selection.
      row.push(action_button(m.platform, palette, "Start", Action::toggle_streaming, "Start the stream",
                             m.camera_selected ? std::optional<Msg>(Follow{Offer::start_stream}) : std::nullopt));
      break;
    case Step::capture:
      row.push(action_button(m.platform, palette, "Capture", Action::capture_and_save, "Capture a frame",
                             m.capture_blocked ? std::nullopt : std::optional<Msg>(Follow{Offer::capture})));
      break;
    case Step::series:
      // This button passes no shortcut, so it goes through guide_button directly instead of
      // looking up an action's binding.
      row.push(guide_button(std::string(frames_label(m.kind, m.camera_selected)), std::nullopt, "Set the frame count",
                            Msg(Follow{Offer::set_frame_count}), palette));
      row.push(text("then Capture, or capture on a schedule", 12, secondary_ink));
      break;
  }
}

Element first_steps(const GuideModel& m, const Palette& palette) {
  auto col = ui::column<Msg>();
  col->spacing = 4;
  // Empty when every step is done. An empty optional equals no step, so the comparison below then
  // adds no action to any row.
  const auto current = current_step(m);
  for (Step step : steps) {
    const bool done = step_done(m, step);
    auto row = ui::row<Msg>();
    row->spacing = 8;
    row->cross = ui::Align::center;
    row->push(step_badge(step, done, palette));
    row->push(text(std::string(step_title(step)), 13, done ? Ink(secondary_ink) : Ink(primary_ink)));
    if (current == step) push_step_action(*row, m, step, palette);
    // Once a capture is saved, its finished row offers the file. The last_saved test also guards
    // the dereference below. When the file can't be revealed the button stays, without a message.
    if (step == Step::capture && done && current != step && m.last_saved) {
      row->push(fixed_space(4, 0));
      row->push(guide_button("Show in file manager", std::nullopt, "Show the captured file",
                             m.can_reveal ? std::optional<Msg>(RevealCapture{m.last_saved->path}) : std::nullopt,
                             palette));
    }
    col->push(std::move(row));
  }
  return col;
}

// One row for each kind of camera, with an example of what to type where there is one. Longer help
// sits under its kind, indented to the column of explanations.
Element camera_kinds(const GuideModel& m, const Palette& palette) {
  auto col = ui::column<Msg>();
  col->spacing = 6;
  col->width = Length::fill();
  col->push(kind_row(palette, "Streams", "Paste an RTSP, SRT, RTMP or HTTP address.", "rtsp://host/stream"));
  col->push(kind_row(palette, "Video files", "Loop a file, or a folder's frames by name (not subfolders).",
                     "sim:replay:PATH"));
  col->push(kind_row(palette, "Webcams",
                     "Built-in and USB webcams appear with the other cameras once the system allows camera access.",
                     "v4l2:/dev/video0"));
  col->push(kind_row(palette, "Hubs",
                     "Save a Home Assistant server once in a terminal; its cameras then appear with the others.",
                     "hub:NAME/CAMERA"));
  {
    // Lined up with the explanations: the kind column and its gap.
    auto row = ui::row<Msg>();
    row->width = Length::fill();
    // 100 is the 92 of the kind column plus the gap of 8 that monospace_text sets, so this indent
    // and the one under GigE must change together with those two numbers.
    row->push(fixed_space(100, 0));
    auto notes = ui::column<Msg>();
    notes->spacing = 4;
    notes->width = Length::fill();
    const std::string command = home_assistant_command();
    // The model's copied entry pairs the text with the time it was copied. With nothing copied, an
    // empty optional and a default Instant are passed. The command is kept in one variable so that
    // the text in the box and the text compared are the same.
    notes->push(copy_box(command,
                         recently_copied(m.copied ? std::optional(m.copied->first) : std::nullopt,
                                         m.copied ? m.copied->second : Instant{}, command, m.now),
                         palette));
    notes->push(paragraph("For Frigate, go2rtc or UniFi Protect, use add-frigate, add-go2rtc or add-unifi-protect "
                          "(see rudivedava hub --help).",
                          12, secondary_ink));
    row->push(std::move(notes));
    row->main_lengths = {Length::shrink(), Length::fill()};
    col->push(std::move(row));
  }
  {
    // A column of its own keeps the button 4 below its explanation, closer than the 6 between the
    // kinds.
    auto gige = ui::column<Msg>();
    gige->spacing = 4;
    gige->push(kind_row(palette, "GigE", "Use an address on the camera's subnet.", std::nullopt));
    auto row = ui::row<Msg>();
    row->push(fixed_space(100, 0));
    row->push(tip<Msg>(
        guide_button("Check network", std::nullopt, "Check network", Msg(Follow{Offer::check_network}), palette),
        "Tunes connected GigE cameras for the available bandwidth and checks network adapters. Live "
        "previews may pause briefly."));
    gige->push(std::move(row));
    col->push(std::move(gige));
  }
  col->push(kind_row(palette, "USB3", "The operating system must allow access to the camera.", std::nullopt));
  col->push(paragraph("Activity shows connection and capture errors.", 12, secondary_ink));
  return col;
}

// Lays the shortcut groups out in two columns of equal width. Groups are picked by their index in
// guide_groups, so reordering that table moves them here, and a new group stays unseen until its
// index is added to one of the loops.
Element shortcuts(const GuideModel& m, const Palette& palette) {
  const auto& groups = guide_groups();
  auto left = ui::column<Msg>();
  left->spacing = 18;
  left->width = Length::fill();
  // Editing, Cameras, Acquisition and Window: up to 17 rows, against up to 15 for View and Panels
  // on the right, which keeps the columns near the same height. Actions without a binding take no
  // row.
  for (std::size_t i : {0, 1, 2, 5}) left->push(guide_section(palette, m.platform, groups[i]));
  auto right = ui::column<Msg>();
  right->spacing = 18;
  right->width = Length::fill();
  for (std::size_t i : {3, 4}) right->push(guide_section(palette, m.platform, groups[i]));
  auto row = ui::row<Msg>();
  row->spacing = 32;
  row->width = Length::fill();
  row->push(std::move(left));
  row->push(std::move(right));
  row->main_lengths = {Length::fill(), Length::fill()};
  return row;
}

Element agent_hand_off(const GuideModel& m, const Palette& palette) {
  auto col = ui::column<Msg>();
  col->spacing = 8;
  col->width = Length::fill();
  col->push(caption("Control this window from a terminal or agent", palette));
  col->push(paragraph("Copy the session command to attach your terminal or coding agent. Everyone shares camera "
                      "connections, settings and captures. Activity shows who acted and capture progress; your "
                      "selected camera and unfinished edits stay local.",
                      13, primary_ink));
  // Captures the model by reference, which is fine because the lambda is used within this call and
  // not stored in a button.
  auto fresh = [&m](const std::string& command) {
    return recently_copied(m.copied ? std::optional(m.copied->first) : std::nullopt,
                           m.copied ? m.copied->second : Instant{}, command, m.now);
  };
  col->push(copy_box(m.session_command, fresh(m.session_command), palette));
  const std::string help = "rudivedava --help";
  col->push(copy_box(help, fresh(help), palette));
  auto agent = neutral_button(text("Connect an external agent…", 13), 7, 12);
  agent->label = "Open agent setup";
  agent->on_press = Msg(ShowAgentSheet{true});
  col->push(std::move(agent));
  col->push(text(m.version_line, 11, secondary_ink));
  return col;
}

}  // namespace

// ---- shortcut groups ----

const std::array<Group, 6>& guide_groups() {
  using enum Action;
  // Built on the first call and kept for the rest of the program, so the returned reference and
  // views into it stay valid. The order matters twice: shortcuts picks groups by index, and
  // bare_key_sentence names the keys in this order.
  static const std::array<Group, 6> groups = {{
      {"Editing", {undo, redo}},
      {"Cameras", {discover_cameras, connect_address, connect_camera, close_panel}},
      {"Acquisition",
       {toggle_streaming, capture_and_save, capture_all, toggle_recording, toggle_auto, search_features}},
      {"View", {zoom_in, zoom_out, zoom_to_fit, actual_pixels, image_only, full_screen, histogram, focus_region}},
      {"Panels", {quick_command, features_panel, capture_panel, video_panel, capture_settings, camera_features,
                  activity_log}},
      {"Window", {copy_session_command, guide, settings, close_window, quit}},
  }};
  return groups;
}

// The chord the guide lists for an action: its first binding, except for zooming in on the Mac,
// where a binding on "+" is preferred if there is one. None when the action has no binding or the
// chosen one has the key 0; guide_section and binding_list then leave the action out.
std::optional<keys::Chord> shown_binding(Action action, int platform) {
  const auto list = keys::bindings(action, platform);
  if (list.empty()) return std::nullopt;
  keys::Chord chosen = list.front();
  if (platform == keys::mac && action == Action::zoom_in)
    for (const auto& b : list)
      if (b.key == '+') {
        // The first "+" binding wins; if the loop finds none, the first binding of the list stays
        // chosen.
        chosen = b;
        break;
      }
  if (chosen.key == 0) return std::nullopt;
  return chosen;
}

// The texts of the keys that work without a modifier, in the order of the groups. One chord per
// action is considered, the one shown_binding picks, so a second binding that is a bare key does
// not appear.
std::vector<std::string> binding_list(std::span<const Group> groups, int platform) {
  std::vector<std::string> out;
  for (const auto& group : groups)
    for (Action action : group.actions) {
      const auto b = shown_binding(action, platform);
      if (!b || b->command || b->control || b->option || b->shift) continue;
      // F1, F5 and F11 have no modifier either, but are kept out of the sentence about keys that
      // wait until no field has focus.
      if (b->key == keys::code::F1 || b->key == keys::code::F5 || b->key == keys::code::F11) continue;
      out.push_back(keys::shortcut_text(*b, platform));
    }
  return out;
}

std::string bare_key_sentence(int platform) {
  const auto keys = binding_list(guide_groups(), platform);
  std::string list;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Joins as in prose: the last of several keys gets " and ", the ones between get a comma.
    // Three keys read "A, B and C", two read "A and B", and one stands alone.
    if (i > 0) list += i + 1 == keys.size() ? " and " : ", ";
    list += keys[i];
  }
  return fmt::format(
      "{} act on the workbench when no field has keyboard focus. Press {} or click elsewhere to leave a field.", list,
      keys::shortcut_text(keys::Chord{keys::code::Escape}, platform));
}

// ---- the first steps ----

std::string_view step_title(Step step) {
  switch (step) {
    case Step::connect: return "Connect a camera";
    case Step::stream: return "Start the stream";
    case Step::capture: return "Capture a frame";
    case Step::series: return "Capture a series";
  }
  // Reached only by a value outside the enumerators, as each case returns.
  return {};
}

// Each step is judged by itself from the model, so steps may be done out of order and may become
// undone: stopping the stream clears the second step while a saved capture keeps the third one
// done.
bool step_done(const GuideModel& m, Step step) {
  switch (step) {
    case Step::connect: return m.connected > 0;
    case Step::stream: return m.streaming;
    case Step::capture: return m.last_saved.has_value();
    // A series counts once one was saved, or when the last save alone wrote two files or more; a
    // single saved file does not finish this step.
    case Step::series: return m.series_saved || (m.last_saved && m.last_saved->files >= 2);
  }
  return false;
}

// The earliest step still to do, or none when all are done. With a camera connected, the stream
// stopped and a capture of 3 files saved, the series is done but the answer is the stream step.
// The tests repeat the conditions of step_done, so a change to one belongs in the other.
std::optional<Step> current_step(const GuideModel& m) {
  if (std::all_of(steps.begin(), steps.end(), [&](Step s) { return step_done(m, s); })) return std::nullopt;
  if (m.connected == 0) return Step::connect;
  if (!m.streaming) return Step::stream;
  if (!m.last_saved) return Step::capture;
  // Everything before it is done here, and the check at the top has ruled out that all steps are,
  // so the series is what remains. Without that check a finished guide would keep offering it.
  return Step::series;
}

std::string home_assistant_command() {
  // The token is read from a file through standard input, so the command that is shown and copied
  // does not contain it.
  return "rudivedava hub add-home-assistant home --url http://homeassistant.local:8123 --secret-stdin < token.txt";
}

// ---- row builders ----

Element guide_button(std::string title, std::optional<std::string> shortcut, std::string description,
                     std::optional<Msg> message, const Palette&) {
  // The compact size, 3 above and below and 9 at the sides, so that it fits in a line of text;
  // key_row uses 5 and 10.
  return hint_button(std::move(title), std::move(shortcut), std::move(description), std::move(message), 3, 9);
}

Element action_button(int platform, const Palette& palette, std::string title, Action action, std::string description,
                      std::optional<Msg> message) {
  return guide_button(std::move(title), first_shortcut(action, platform), std::move(description), std::move(message),
                      palette);
}

Element key_row(int platform, const Palette&, std::string label, Action action, std::string description, Msg message) {
  return hint_button(std::move(label), first_shortcut(action, platform), std::move(description), std::move(message), 5,
                     10);
}

Element copy_box(std::string text, bool copied, const Palette& palette) {
  // The message takes its copy before the text is moved into the button on the next line; built
  // after that move, it could carry an empty string.
  CopyText copy{text};
  return copy_button<Msg>(std::move(text), copied, palette, std::move(copy));
}

// A heading with one row per action: its name at the left and its shortcut at the right end.
Element guide_section(const Palette& palette, int platform, const Group& group) {
  auto col = ui::column<Msg>();
  col->spacing = 7;
  col->width = Length::fill();
  col->push(section_heading<Msg>(std::string(group.title), palette));
  for (Action action : group.actions) {
    const auto b = shown_binding(action, platform);
    // An action without a key on this platform gets no row, so the same group can be shorter on
    // one platform than on another.
    if (!b) continue;
    auto row = ui::row<Msg>();
    row->spacing = 10;
    row->width = Length::fill();
    row->push(text(std::string(keys::label(action)), 13));
    row->push(fill_space());
    row->push(text(keys::shortcut_text(*b, platform), 12, secondary_ink, FontWeight::medium));
    row->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
    col->push(std::move(row));
  }
  return col;
}

// A label in a fixed column with a wrapping note beside it and, if given, a command in the
// monospaced font below the note.
Element monospace_text(const Palette&, std::string label, std::string note, std::optional<std::string> command) {
  auto notes = ui::column<Msg>();
  notes->spacing = 3;
  notes->width = Length::fill();
  notes->push(paragraph(std::move(note), 12, secondary_ink));
  if (command)
    notes->push(std::make_unique<ui::Text<Msg>>(std::move(*command), Font{FontFamily::monospace, 11}, secondary_ink));
  auto name = std::make_unique<ui::Container<Msg>>(text(std::move(label), 12, primary_ink, FontWeight::medium));
  // The fixed width makes the notes of separate rows start at the same place; camera_kinds counts
  // on it for its indents.
  name->width = Length::fixed(92);
  auto row = ui::row<Msg>();
  row->spacing = 8;
  row->width = Length::fill();
  row->push(std::move(name));
  row->push(std::move(notes));
  row->main_lengths = {Length::shrink(), Length::fill()};
  return row;
}

// The kind rows are labelled notes: the example is what one types, so it
// shows in the monospaced font.
Element kind_row(const Palette& palette, std::string kind, std::string explanation,
                 std::optional<std::string> example) {
  return monospace_text(palette, std::move(kind), std::move(explanation), std::move(example));
}

Element quick_guide(const GuideModel& m, const Palette& palette) {
  auto body = ui::column<Msg>();
  body->spacing = 14;
  body->width = Length::fill();
  // The banner takes no space at all unless the model has a version to announce.
  if (m.announced_version) body->push(update_banner(*m.announced_version, palette));
  body->push(first_steps(m, palette));
  // The message carries the state to change to, not a toggle: while the section is open, pressing
  // the header sends ShowConnectingHelp{false}.
  body->push(disclosure_header<Msg>("Connecting cameras", std::nullopt, Msg(ShowConnectingHelp{!m.connecting_open}),
                                    palette, m.connecting_anim));
  // The rows follow the open flag alone, while connecting_anim goes to the header, so they come
  // and go at once rather than with the animation.
  if (m.connecting_open) body->push(camera_kinds(m, palette));
  body->push(shortcuts(m, palette));
  body->push(paragraph("Undo and Redo work in text fields and restore reversible settings changes. Captured files "
                       "stay saved.",
                       12, secondary_ink));
  body->push(paragraph(bare_key_sentence(m.platform), 12, secondary_ink));
  body->push(agent_hand_off(m, palette));

  BasicSheet<Msg> s;
  s.title = "Quick guide";
  s.close_message = ShowGuide{false};
  s.content = std::move(body);
  s.palette = palette;
  s.width = 700;
  s.max_height = m.max_height;
  return sheet(std::move(s));
}

}  // namespace rudivedava::gui::scene
