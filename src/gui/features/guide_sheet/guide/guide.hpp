#pragma once
// The quick guide sheet: the first four steps with the action for the step
// at hand, how each kind of camera connects, every keyboard shortcut by
// group, and the hand-over to a terminal or agent. Built anew on every view
// pass from a model the workbench fills; it keeps no state. Its buttons send
// the guide sheet's own messages.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camera_profile/profile.hpp"
#include "gui/features/guide_sheet/messages/guide_sheet_messages.hpp"
#include "gui/keys/keys.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::scene {

using Msg = features::guide_sheet::Msg;
using Element = ui::Element<Msg>;

// ---- shortcut groups and the keys that work without a modifier ----

struct Group {
  std::string_view title;
  std::vector<keys::Action> actions;
};
// Editing, Cameras, Acquisition, View, Panels, Window: the order the guide
// lists the actions in.
const std::array<Group, 6>& guide_groups();

// The binding the guide shows for an action: the first, except that Zoom in
// on macOS prefers its "+" binding. None without a binding or key.
std::optional<keys::Chord> shown_binding(keys::Action action, int platform);

// The shortcut texts of the actions bound to one key without modifiers
// (F1, F5 and F11 left out, being no typing keys), in group order.
std::vector<std::string> binding_list(std::span<const Group> groups, int platform);

// "F, H and R act on the workbench when no field has keyboard focus. Press
// Esc or click elsewhere to leave a field."
std::string bare_key_sentence(int platform);

// ---- the first steps ----

enum class Step : std::uint8_t { connect, stream, capture, series };
inline constexpr std::array<Step, 4> steps = {Step::connect, Step::stream, Step::capture, Step::series};
std::string_view step_title(Step step);

struct LastSaved {
  std::string path;
  std::uint64_t files = 0;
};

// What the guide reads of the workbench.
struct GuideModel {
  int platform = keys::linux_platform;
  std::optional<std::string> announced_version;  // a newer release to offer
  std::size_t connected = 0;                      // cameras of the session
  bool streaming = false;                         // any of them streams
  bool camera_selected = false;
  camera_profile::CameraKind kind = camera_profile::CameraKind::unknown;  // of the selected camera
  std::optional<LastSaved> last_saved;
  bool series_saved = false;  // some capture saved more than one file
  bool can_reveal = false;    // the desktop's file manager can be asked
  bool discovered_any = false;
  bool simulator_known = false;    // discovered, or among the recent cameras
  bool simulator_pending = false;  // an operation for sim:0 is under way
  bool capture_blocked = false;    // a capture is pending, or its command has a problem
  bool connecting_open = false;
  float connecting_anim = 0;  // the "Connecting cameras" card's openness now
  std::string session_command;  // "rudivedava --session NAME status", quoted
  std::string version_line;     // "Rudivedava 0.5.0 on linux x86_64"
  std::optional<std::pair<std::string, Instant>> copied;
  Instant now{};
  float max_height = 640;
};

bool step_done(const GuideModel& m, Step step);
// The first step not reached; none once all four are done.
std::optional<Step> current_step(const GuideModel& m);

// The Home Assistant command the "Hubs" row offers to copy.
std::string home_assistant_command();

// ---- row builders ----

// A neutral button of a title and, when not empty, its shortcut; the
// description is its accessible name; without a message it is disabled.
Element guide_button(std::string title, std::optional<std::string> shortcut, std::string description,
                     std::optional<Msg> message, const Palette& palette);
// A guide button showing the action's first shortcut.
Element action_button(int platform, const Palette& palette, std::string title, keys::Action action,
                      std::string description, std::optional<Msg> message);
// A command in a copy box whose button copies it; `copied` shows the check
// mark.
Element copy_box(std::string text, bool copied, const Palette& palette);
// One group: its title as a heading, then a row per bound action of its
// label and shortcut.
Element guide_section(const Palette& palette, int platform, const Group& group);
// A pressable hint naming the action with its first shortcut.
Element key_row(int platform, const Palette& palette, std::string label, keys::Action action, std::string description,
                Msg message);
// A labelled note with an optional command line in a monospaced font.
Element monospace_text(const Palette& palette, std::string label, std::string note,
                       std::optional<std::string> command);
// A kind of camera: its name in a 92-point column, the explanation and an
// optional example beside it.
Element kind_row(const Palette& palette, std::string kind, std::string explanation, std::optional<std::string> example);

// The whole sheet.
Element quick_guide(const GuideModel& m, const Palette& palette);

}  // namespace rudivedava::gui::scene
