/*
 * Builds the Save-to block from a picker and the panel's output. save_to_view stacks the heading,
 * the destination list, the drive buttons and then either the recording or the capture part, with
 * a refused output's problem last. What those parts show hangs on selected_folder: a folder means
 * the pattern is a name inside it, none means the pattern carries the whole path. Controls keep
 * copies of what their callbacks need and answer with messages, so a choice shows only once the
 * block is built again from a changed picker. The pattern field shows the home folder as "~" and
 * expands it again before sending.
 */
#include "gui/features/destinations/destinations_view.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "gui/destinations/pattern/pattern.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/features/destinations/destinations_view_parts.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "tools/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::features::destinations {

namespace {

namespace in = ::rudivedava::gui::destinations;
namespace presets = ::rudivedava::gui::destinations::naming_presets;
using namespace parts;
using ui::Length;

constexpr std::string_view kPlaceholders =
    "Placeholders: {camera} {date} {time} {datetime} {frame} {seq} {tag:KEY}, such as {tag:label}";
constexpr std::string_view kChooseFolder = "Choose a folder";

// Children left to right, wrapping onto a new line where the room ends.
class Flow final : public ui::Group<Msg> {
 public:
  explicit Flow(float spacing) : spacing_(spacing) {}
  Flow& push(Element child) {
    children_.push_back(std::move(child));
    return *this;
  }
  // Measures each child with the whole room on offer, then places it at the running x and y. With
  // 200 of room, spacing 6 and three children 90 wide, the first two sit at x 0 and 96; the third
  // would end at 192 + 90 = 282, so it starts a new line at x 0. The node ends up as wide as its
  // widest line, here 186, not as wide as the room.
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node node;
    float x = 0, y = 0, line = 0, widest = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      // Children and their tree entries are paired by index, so the tree must hold one entry for
      // each pushed child, in the same order.
      ui::Node child = children_[i]->layout(tree.children[i], {{0, 0}, limits.max}, context);
      // Without the x > 0 test, a child wider than the room would be moved down by the spacing
      // even when it already stands first on its line.
      if (x > 0 && x + child.bounds.width > limits.max.width) {
        x = 0;
        y += line + spacing_;
        line = 0;
      }
      child.move_by({x, y});
      x += child.bounds.width + spacing_;
      line = std::max(line, child.bounds.height);
      // x already includes the gap after this child, which must not count towards the width.
      widest = std::max(widest, x - spacing_);
      node.children.push_back(std::move(child));
    }
    node.bounds = {0, 0, widest, children_.empty() ? 0 : y + line};
    return node;
  }

 private:
  float spacing_;
};

// The path of the selected destination. None has two meanings: "This computer" is selected, or the
// selected name is no longer among the destinations; callers treat both as no destination.
std::optional<std::filesystem::path> selected_folder(const Picker& picker) {
  if (!picker.selected) return std::nullopt;
  for (const auto& d : picker.destinations)
    if (d.name == *picker.selected) return d.path;
  return std::nullopt;
}

// Only "network" is told apart; a volume of any other kind reads as external.
std::string kind_label(const volumes::Volume& volume) { return volume.kind == "network" ? "network" : "external"; }

Element compact(std::string label, Msg message, std::string tooltip) {
  return tip<Msg>(push(std::move(label), 12, 1, 6, std::move(message)), std::move(tooltip));
}

// The filling space between label and action takes up the spare width and so holds the action at
// the right edge. main_lengths has one entry per child, in push order, and must change with the
// children.
Element header(std::string label, Element action, const Palette& p) {
  auto r = row<Msg>(0);
  r->width = Length::fill();
  r->push(text<Msg>(std::move(label), 12, p.text_secondary));
  r->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()));
  r->push(std::move(action));
  r->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  return r;
}

Element destination_list(const Picker& picker) {
  std::vector<Choice> choices{{"This computer", std::nullopt}};
  for (const auto& d : picker.destinations) choices.push_back({fmt::format("{} (folder)", d.name), d.name});
  auto list = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  // An unset selection equals the unset destination of "This computer", so that entry needs no
  // case of its own. A selected name that matches no entry leaves the list without a selection.
  for (const auto& c : choices)
    if (c.destination == picker.selected) {
      // Copied here because the choices are moved into the shared options just below.
      list->selected = c;
      break;
    }
  list->options = std::make_shared<const std::vector<Choice>>(std::move(choices));
  list->label = "Save destination";
  list->id = ui::named_id("save-destination");
  list->width = Length::fill();
  list->text_size = list->menu_text_size = 13;
  list->padding = {6, 10};
  list->menu_row_padding = 6;
  list->on_select = std::make_shared<std::function<Msg(const Choice&)>>([](const Choice& c) { return in::Choose{c}; });
  return list;
}

// The selected drive is tinted with the accent; the others rest on the
// neutral button surface.
style::ButtonStyle selected_drive(const Theme& theme, style::ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  style::ButtonStyle s;
  s.background = status == style::ButtonStatus::hovered   ? p.accent.with_alpha(0.2f)
                 : status == style::ButtonStatus::pressed ? p.accent.with_alpha(0.28f)
                                                          : p.accent_tint;
  s.text = p.ink(p.accent);
  // The border is transparent unless increased contrast is on, when it takes the text colour.
  s.border = {display_flags().increase_contrast ? s.text : Color{0, 0, 0, 0}, style::contrast_width(), 8};
  return s;
}

// The index must be within picker.volumes. It is also what the press sends, so it has to be the
// volume's place in that list and not the button's place on its line.
Element drive_button(const Picker& picker, std::size_t index, const Palette& p) {
  const volumes::Volume& v = picker.volumes[index];
  const auto folder = selected_folder(picker);
  // A drive counts as chosen only when the selected destination is its Rudivedava folder; another
  // folder on the same drive leaves the button neutral.
  const bool chosen = folder && in::same_path(*folder, v.path / "Rudivedava");
  const std::string kind = kind_label(v);
  const std::string label = fmt::format("{} · {} free", kind, size_text(v.free_bytes));
  auto content = row<Msg>(5);
  content->push(chosen ? icon<Msg>(Icon::check_circle, p.ink(p.accent), 12)
                       : icon<Msg>(Icon::hard_drives, p.text_secondary, 12));
  content->push(std::make_unique<ui::Text<Msg>>(label, Font{FontFamily::sans, 11}, nullptr));
  // Padding 4 above and below, 8 at the sides.
  auto b = std::make_unique<button::Button<Msg>>(sided<Msg>(std::move(content), 4));
  b->padding = 4;
  b->label = label;
  b->selected = chosen;
  b->style = chosen ? button::StyleFn(selected_drive) : button::StyleFn(style::secondary);
  b->on_press = in::ChooseDrive{index};
  return tip<Msg>(std::move(b),
                  fmt::format("Save to a Rudivedava folder on this {} drive: {} ({} of {} free)", kind,
                              utf8::lossy(v.path.native()), size_text(v.free_bytes), size_text(v.total_bytes)));
}

// Needs at least one volume, since the first button is built without a check; save_to_view calls
// it only then. The first drive shares the line with the caption and the others flow below it.
Element drives(const Picker& picker, const Palette& p) {
  auto col = column(6);
  auto first = row<Msg>(6);
  first->push(text<Msg>("Or save to a drive", 12, p.text_secondary));
  first->push(drive_button(picker, 0, p));
  col->push(std::move(first));
  if (picker.volumes.size() > 1) {
    auto rest = std::make_unique<Flow>(6);
    for (std::size_t i = 1; i < picker.volumes.size(); ++i) rest->push(drive_button(picker, i, p));
    col->push(std::move(rest));
  }
  return col;
}

struct FieldSpec {
  std::string id, placeholder, label;
  text_input::Padding padding;
};

Element pattern_field(const Output& output, const FieldSpec& f) {
  // Read once and captured by the callback, so the text is expanded with the same home folder it
  // was shortened with.
  const auto home = home_text();
  auto field = text_input::text_field<Msg>(f.placeholder, shown_pattern(output.pattern, home))
                   .with_id(ui::named_id(f.id))
                   .with_label(f.label);
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
      [home](const std::string& t) { return in::Pattern{typed_pattern(t, home)}; }));
  field.with_error(output.problem);
  field.input.text_size = 13;
  field.input.padding = f.padding;
  if (output.problem) field.input.style = style::input_error;
  return std::make_unique<text_input::TextField<Msg>>(std::move(field));
}

// `shown` is the entry the closed list displays, which the caller may set to Custom even where the
// pattern itself would match a preset.
Element naming_list(presets::Naming shown, const Output& output, bool has_destination, const Palette& p) {
  auto r = row<Msg>(6);
  r->push(boxed<Msg>(text<Msg>("File names", 13, p.text_secondary), 74));
  std::vector<NamingChoice> options;
  for (auto n : presets::kNamings) options.push_back({std::string(presets::label(n)), n});
  auto list = std::make_unique<pick_list::Dropdown<NamingChoice, Msg>>();
  list->selected = NamingChoice{std::string(presets::label(shown)), shown};
  list->options = std::make_shared<const std::vector<NamingChoice>>(std::move(options));
  list->label = "File names";
  list->id = ui::named_id("capture-naming");
  list->width = Length::fill();
  list->text_size = list->menu_text_size = 13;
  list->padding = {5, 8};
  list->menu_row_padding = 5;
  list->menu_row_sides = 8;
  const in::Where where{has_destination, output.capture_root};
  list->on_select = std::make_shared<std::function<Msg(const NamingChoice&)>>(
      [where, pattern = output.pattern](const NamingChoice& chosen) -> Msg {
        // A preset is applied by rewriting the pattern, so it is sent as a Pattern, like typed
        // text. Custom, or a preset that leaves the pattern as it is, has no new text to send and
        // goes out as a Naming.
        if (chosen.naming != presets::Naming::Custom) {
          std::string next = in::apply_naming(pattern, chosen.naming, where);
          if (next != pattern) return in::Pattern{std::move(next)};
        }
        return in::Naming{chosen.naming};
      });
  r->push(tip<Msg>(std::move(list), "How captured files are named. By date, camera and time is recommended."));
  r->main_lengths = {Length::shrink(), Length::fill()};
  return r;
}

// Takes one of three forms below the "File names" list. With a destination: its folder line, plus
// a name field if the list alone can't express the pattern. Without one: a folder row with
// "Choose…" for a simple pattern, else the raw pattern field.
void capture_output(const Picker& picker, const Output& output, const Palette& p, ui::Linear<Msg>& col) {
  const auto folder = selected_folder(picker);
  const bool has_destination = folder.has_value();
  const auto split = presets::split(false, output.pattern);
  const auto shown = picker.custom_naming ? presets::Naming::Custom : split.naming;
  // Simple means that a preset and, without a destination, an absolute folder say all there is to
  // the pattern, so no field is needed. With a destination the pattern must have no folder part;
  // "sub/" before a preset name keeps the field visible.
  const bool simple = !output.problem && shown != presets::Naming::Custom &&
                      ((has_destination && !split.folder) ||
                       (!has_destination && split.folder && split.folder->starts_with('/')));
  // Without a destination, a pattern that isn't simple is listed as Custom to agree with the raw
  // field shown below. With one, the preset stays listed even when a folder part brings up the
  // name field.
  const auto listed = output.problem ? presets::Naming::Custom
                      : (simple || has_destination) ? shown
                                                    : presets::Naming::Custom;
  col.push(naming_list(listed, output, has_destination, p));
  const FieldSpec field{"capture-output", "capture.png", output.label, {3, 10}};
  if (has_destination) {
    if (!simple)
      col.push(
          tip<Msg>(pattern_field(output, {field.id, field.placeholder, "Capture name in destination", field.padding}),
                   std::string(kPlaceholders)));
    col.push(drive_text(picker.folder_status, *folder, p));
  } else if (simple) {
    auto r = row<Msg>(6);
    r->push(boxed<Msg>(text<Msg>("Folder", 13, p.text_secondary), 74));
    // Simple without a destination implies that split.folder is set, so it can be dereferenced
    // here.
    r->push(tip<Msg>(text<Msg>(folder_label(*split.folder), 13, p.text), *split.folder));
    r->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()));
    r->push(compact("Choose…", in::ChooseFolder{}, std::string(kChooseFolder)));
    r->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};
    r->width = Length::fill();
    col.push(high(std::move(r), 23));
  } else {
    auto r = row<Msg>(6);
    r->push(tip<Msg>(boxed<Msg>(text<Msg>("Pattern", 13, p.text_secondary), 74), std::string(kPlaceholders)));
    r->push(tip<Msg>(pattern_field(output, field), std::string(kPlaceholders)));
    auto choose = std::make_unique<button::Button<Msg>>(icon<Msg>(Icon::folder, p.text_secondary, 15));
    choose->padding = 4;
    choose->label = std::string(kChooseFolder);
    choose->on_press = in::ChooseFolder{};
    r->push(tip<Msg>(std::move(choose), std::string(kChooseFolder)));
    r->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
    r->width = Length::fill();
    col.push(high(std::move(r), 23));
  }
}

// The field keeps the id "record-output" in both forms; only the texts around it and the folder
// line depend on the destination.
void recording_output(const Picker& picker, const Output& output, const Palette& p, ui::Linear<Msg>& col) {
  const auto folder = selected_folder(picker);
  if (!folder) {
    col.push(header(output.label, compact("Choose…", in::ChooseFolder{}, std::string(kChooseFolder)), p));
    col.push(pattern_field(output, {"record-output", "recording.mp4", output.label, {6, 10}}));
    return;
  }
  col.push(text<Msg>("Recording file name in destination", 12, p.text_secondary));
  col.push(pattern_field(output, {"record-output", "recording.mkv", output.label, {6, 10}}));
  col.push(drive_text(picker.folder_status, *folder, p));
}

}  // namespace

std::string size_text(std::uint64_t bytes) { return tools::format_bytes(bytes); }

std::optional<std::string> home_text() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  const std::string text(home);
  // A HOME made only of slashes, such as "/" or "//", counts as the root and is refused.
  if (text.find_first_not_of('/') == std::string::npos || !utf8::is_valid(text)) return std::nullopt;
  return text;
}

// Shortens only at a folder boundary. With home "/home/u", "/home/u/a.png" becomes "~/a.png",
// while "/home/u2/a.png" stays whole because the character after the prefix is "2" and not a
// slash.
std::string shown_pattern(const std::string& pattern, const std::optional<std::string>& home) {
  if (!home) return pattern;
  if (pattern == *home) return "~";
  if (pattern.size() > home->size() && pattern.starts_with(*home) && pattern[home->size()] == '/')
    return "~" + pattern.substr(home->size());
  return pattern;
}

// Undoes shown_pattern: "~/a.png" gives home plus "/a.png", the slash coming from the typed text.
// A "~" followed by anything else, as in "~u/a.png", or one further along is left as typed.
std::string typed_pattern(const std::string& typed, const std::optional<std::string>& home) {
  if (!home) return typed;
  if (typed == "~") return *home;
  if (typed.starts_with("~/")) return *home + typed.substr(1);
  return typed;
}

Element drive_text(const std::optional<FolderStatus>& status, const std::filesystem::path& folder,
                   const Palette& palette) {
  // A status computed for an earlier selection says nothing of this folder.
  const bool current = status && in::same_path(status->path, folder);
  std::string line = utf8::lossy(folder.native());
  if (current && status->free) line += fmt::format(" · {} free", size_text(*status->free));
  auto col = column(4);
  col->push(paragraph<Msg>(std::move(line), 11, palette.text_secondary));
  if (current && !status->present)
    col->push(paragraph<Msg>("Drive not connected. Connect it or choose another destination.", 11,
                             palette.ink(palette.warning)));
  return col;
}

Element save_to_view(const Picker& picker, const Output& output, const Palette& palette) {
  auto col = column(6);
  col->width = Length::fill();
  col->push(header("Save to", compact("Manage…", in::Manage{}, "Manage folders and mounted drives"), palette));
  col->push(destination_list(picker));
  // The guard is required, as drives builds a button for volume 0 unchecked.
  if (!picker.volumes.empty()) col->push(drives(picker, palette));
  if (picker.for_recordings) recording_output(picker, output, palette, *col);
  else capture_output(picker, output, palette, *col);
  // Comes after either output part, so the reason stands below the field that the same problem
  // marks as an error.
  if (output.problem) col->push(problem_line(*output.problem, palette));
  return col;
}

}  // namespace rudivedava::gui::features::destinations
