/*
 * Draws the capture panel from a PanelModel and turns presses and typing into panel messages; the
 * model itself is only read. The plain functions (command_problem, button_state, shown_save,
 * shown_error, saved_summary) decide what may be sent and what is said, and the element builders
 * lay that out. Button and schedule both go through command_problem, so a control's readiness and
 * the reason shown for it agree. Looks that pass with time, such as "Saved" and "Copied", are
 * worked out from the model's `now` at each build. The tags, jobs, storage and dataset parts come
 * from builders the model carries, and may be absent.
 */
#include "gui/features/capture_panel/view/capture.hpp"
#include "gui/features/capture_panel/view/tags.hpp"


#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include <fmt/format.h>

#include "gui/actions/actions.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/values/number.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::capture {

using namespace pieces;

namespace cp = features::capture_panel;
using Msg = PanelMsg;

namespace {

using namespace std::chrono_literals;
using platform::FontWeight;
using Element = ui::Element<Msg>;

constexpr auto kSavedFor = 1600ms;

// An entry without a camera counts whatever is selected; a named one counts only while that camera
// is the selected one, so never when nothing is selected.
bool for_selected(const std::optional<std::string>& camera, const PanelModel& m) {
  return !camera || (m.selected_camera && *camera == *m.selected_camera);
}

std::string last_component(const std::filesystem::path& p) {
  // A path that ends in a slash has an empty file name; the whole path is returned then, so a
  // title is not left blank.
  std::string name = p.filename().string();
  return name.empty() ? p.string() : name;
}

// The extension after the last dot of a plain file name.
std::optional<std::string> extension_of(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  const auto dot = name.rfind('.');
  // A leading or trailing dot makes no extension: ".env" and "scan." give none, while "a.tar.gz"
  // gives "GZ".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return sys::ascii_upper(std::string_view(name).substr(dot + 1));
}

// The saved summary's title room beside the icon and the copy button.
constexpr float kTitleRoom = 190;

// Look and readiness are separate: the mark and label follow the look, while the press carries a
// message only when the capture is ready. The button can therefore read "Saved" and still send
// nothing, for example after a number field was mistyped.
Element primary_button(const PanelModel& m, const Palette& p) {
  const ButtonState s = button_state(m);
  const Color lead = s.ready || s.pending ? Color{1, 1, 1, 1} : p.text_secondary;
  Element mark;
  switch (s.look) {
    case Button::scanning:
    case Button::saving: mark = busy_spinner<Msg>(14, lead, spinner_index(m.now, m.spinner_origin, m.screenshot)); break;
    case Button::saved: mark = icon<Msg>(Icon::check_circle, lead, 14); break;
    case Button::scan: mark = icon<Msg>(Icon::scan, lead, 14); break;
    case Button::capture: mark = icon<Msg>(Icon::camera, lead, 14); break;
  }
  auto b = action_button<Msg>(std::move(mark), std::string(button_label(s.look)), style::emphasis,
                              s.ready ? std::optional<Msg>(cp::CaptureAndSave{}) : std::nullopt, s.pending);
  b->id = ui::named_id("capture-now");
  return tip<Msg>(std::move(b), keys::hint(keys::Action::capture_and_save, "Capture and save", keys::linux_platform));
}

Element saved_block(const PanelModel& m, const LastSave& save, const Palette& p) {
  const SavedSummary s = saved_summary(m, save);
  const bool pending = button_state(m).pending;
  // The tick belongs to the text copied, not to the button: it shows while the last copied text
  // equals this block's path, so copying the shell command does not light it.
  const bool copied = m.copied && recently_copied(m.copied->first, m.copied->second, s.detail, m.now);
  auto top = row<Msg>(6);
  top->push(icon<Msg>(Icon::check_circle, pending ? p.text_secondary : p.ink(p.success), 12));
  // A picture stands for one file, so a series shows none even when the save holds a thumbnail.
  const bool pictured = save.thumbnail && !save.thumbnail->empty() && save.files == 1;
  // The title is cut to the width its neighbours leave. From 190, the folder button takes 26,
  // leaving 164; a 128 x 72 picture is drawn about 71 wide and takes 8 more for the gap, which
  // leaves about 85.
  float room = m.can_reveal ? kTitleRoom - 26 : kTitleRoom;
  if (pictured) room -= thumbnail_width(save.thumbnail->width, save.thumbnail->height) + 8;
  top->push(tip<Msg>(text<Msg>(middle_cut(s.title, room, 12), 12, p.text), s.detail));
  auto copy = std::make_unique<button::Button<Msg>>(copied ? icon<Msg>(Icon::check_circle, p.ink(p.success), 12)
                                                           : icon<Msg>(Icon::copy, p.text_secondary, 12));
  copy->padding = 4;
  copy->label = copied ? "Copied" : "Copy path";
  copy->on_press = Msg(cp::CopyText{s.detail});
  top->push(tip<Msg>(std::move(copy), copied ? "Copied" : "Copy path"));
  if (m.can_reveal) top->push(reveal_button<Msg>(p, cp::RevealFile{save.path}));
  auto col = column<Msg>(2);
  col->push(std::move(top));
  col->push(text<Msg>(s.line, 11, p.text_secondary));
  if (!pictured) return col;
  // The picture of a single saved file opens its folder, as the folder button does.
  auto picture = std::make_unique<ui::ImageView<Msg>>(*save.thumbnail);
  picture->width = ui::Length::fixed(thumbnail_width(save.thumbnail->width, save.thumbnail->height));
  picture->height = ui::Length::fixed(40);
  // The box was given the picture's own proportions, so filling it does not distort the picture
  // unless thumbnail_width held the width at 20 or 80.
  picture->fit = ui::ContentFit::fill;
  // The renderer clips to rectangles only, so a thin frame stands in for
  // rounded corners.
  auto framed = std::make_unique<ui::Container<Msg>>(std::move(picture));
  framed->border = {p.border, 1, 4};
  Element thumb = std::move(framed);
  if (m.can_reveal) {
    auto b = std::make_unique<button::Button<Msg>>(std::move(thumb));
    b->padding = 0;
    b->style = style::plain;
    b->label = "Show in file manager";
    b->on_press = Msg(cp::RevealFile{save.path});
    thumb = tip<Msg>(std::move(b), "Show in file manager");
  }
  auto summary = row<Msg>(8);
  summary->push(std::move(thumb));
  summary->push(std::move(col));
  return summary;
}

// One thing is said at a time, in this order: no camera, what holds the capture back, the last
// failure, the last save. Null means nothing to say, and the caller must check for it before
// pushing. A failure shows its first line, with the full message in the tip.
Element status_block(const PanelModel& m, const Palette& p) {
  if (!m.camera_selected) return paragraph<Msg>("Connect a camera to capture.", 12, p.text_secondary);
  if (auto problem = command_problem(m)) {
    if (m.output_problem && *m.output_problem == *problem) return nullptr;  // shown at the output field
    return section<Msg>(*problem, p);
  }
  // Muted while the next capture is on its way.
  if (auto error = shown_error(m)) return tip<Msg>(section<Msg>(*error, p, button_state(m).pending), m.last_error->message);
  if (const LastSave* save = shown_save(m)) return saved_block(m, *save, p);
  return nullptr;
}

// One of the panel's number fields, whose typing goes to the panel.
Element field(const PanelModel& m, Num kind, std::string value) {
  // `kind` is captured by value because the callback is kept by the field and runs after this call
  // has returned.
  return number_field<Msg>(m.typed, kind, std::move(value), [kind](const std::string& t) {
    return Msg(cp::NumberText{kind, t});
  });
}

// Adds the schedule's rows to the open options card. It is called only while scheduling is on, so
// the delay and interval fields exist only then.
void schedule_block(const PanelModel& m, const KindTexts& k, ui::Linear<Msg>& into, const Palette& p) {
  into.push(panel_row<Msg>("Start after", field(m, Num::delay, std::to_string(m.delay_s)), "s", p));
  into.push(panel_row<Msg>(std::string(k.interval_label),
                           field(m, Num::interval, format::number(m.interval_s)), "s",
                           p));
  into.push(paragraph<Msg>(schedule_summary(m.kind, m.count, m.interval_s), 12, p.text_secondary));
  const bool ready = schedule_ready(m);
  auto b = std::make_unique<button::Button<Msg>>(
      sided<Msg>(text<Msg>("Schedule capture", 13, ready ? p.text : p.text_secondary), 6));
  b->padding = 8;
  b->style = style::secondary;
  b->id = ui::named_id("schedule-capture");
  b->label = "Schedule capture";
  // Without a press message the button stays in place but does nothing; the reason is given just
  // below it.
  if (ready) b->on_press = Msg(cp::StartCaptureJob{});
  into.push(std::move(b));
  // The scheduled check includes the plain capture's checks: a mistyped count is reported here and
  // also under the capture button, a mistyped delay only here.
  if (auto problem = command_problem(m, true)) into.push(section<Msg>(*problem, p));
}

}  // namespace

CaptureTags capture_tags(const PanelModel& m) {
  const context::Context given = tag_context(m.cards.tags);  // trimmed, filled ones only
  // A tag that is missing, or that tag_context left out as blank, comes back as an empty string,
  // so the fields below need no optional.
  const auto value = [&given](std::string_view key) {
    const auto it = given.find(std::string(key));
    return it == given.end() ? std::string() : it->second;
  };
  return {.note = value("note"), .station = value("station"), .label = value("label"), .lot = value("lot"),
          .line = value("line"), .part = value("part")};
}

namespace {

// What the output names of the tags and no field fills: the help, and for
// one of the six tags the button that takes the person to its field.
void tag_help(const PanelModel& m, ui::Linear<Msg>& into, const Palette& p) {
  const CaptureTags tags = capture_tags(m);
  const auto help = tag_field_help(m.output, tags);
  if (!help) return;
  into.push(paragraph<Msg>(*help, 11, p.ink(p.warning)));
  // The help can appear without a key here, when what is missing is not a tag with a field of its
  // own; the loop then does not run and no button is added.
  const auto key = first_missing_tag(m.output, tags);
  const auto& specs = tag_specs();
  for (std::size_t i = 0; key && i < specs.size(); ++i) {
    if (specs[i].key != *key) continue;
    const std::string label = fmt::format("Fill in {}", specs[i].label);
    auto b = std::make_unique<button::Button<Msg>>(
        kit::upright<Msg>(text<Msg>(label, 12, p.accent_text, FontWeight::medium), 3));
    b->padding = 0;
    b->style = style::plain;
    b->label = label;
    // The message carries the position in tag_specs, not the key, so whoever handles it has to
    // count the cards in that same order.
    b->on_press = Msg(cp::FillInTag{static_cast<std::uint8_t>(i)});
    into.push(std::move(b));
  }
}

// Builds the form (heading, Save-to, count, format, capture button with its status) and below it
// the options card. The order of the pushes is the order on screen, so the status stays directly
// under the button it explains.
Element capture_section(const PanelModel& m, const Palette& p) {
  const KindTexts k = kind_texts(m.kind);
  auto form = column<Msg>(8);
  auto kind = column<Msg>(8);
  kind->push(text<Msg>(std::string(k.heading), 11, p.text_secondary, FontWeight::semibold));
  if (k.note) kind->push(paragraph<Msg>(std::string(*k.note), 12, p.text_secondary));
  form->push(std::move(kind));
  if (m.save_to) form->push(m.save_to(p));

  // Aligned to the top: the field's error line grows it downwards, and
  // the label stays beside its first line.
  auto count = row<Msg>(6);
  count->cross = ui::Align::start;
  count->push(boxed<Msg>(top_padded<Msg>(text<Msg>(std::string(k.count_label), 13, p.text_secondary), 5), 74));
  count->push(field(m, Num::count, std::to_string(m.count)));
  form->push(std::move(count));

  auto format = row<Msg>(6);
  format->push(boxed<Msg>(text<Msg>("Format", 13, p.text_secondary), 74));
  auto d = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  d->options = std::make_shared<const std::vector<Choice>>(formats());
  // The menu lists the fixed formats and marks the one whose value equals the model's; a value
  // outside the list leaves nothing marked.
  for (const auto& c : formats())
    if (c.value == m.format) d->selected = c;
  d->label = "Capture format";
  d->id = ui::named_id("capture-format");
  d->text_size = d->menu_text_size = 13;
  d->padding = {5, 8};
  d->on_select = std::make_shared<std::function<Msg(const Choice&)>>(
      [](const Choice& c) { return Msg(cp::CaptureFormat{c.value}); });
  format->push(std::move(d));
  form->push(std::move(format));
  // Said where the format is chosen, and as a warning while another is.
  if (k.format_note)
    form->push(
        paragraph<Msg>(std::string(*k.format_note), 12, m.format == "raw" ? p.text_secondary : p.ink(p.warning)));

  auto action = column<Msg>(8);
  action->push(primary_button(m, p));
  if (auto status = status_block(m, p)) action->push(std::move(status));
  if (!m.next_file.empty())
    action->push(
        output_location<Msg>("Next file", m.next_file, m.folder_preview,
                             "{camera}, {date}, {time}, {datetime}, {frame} and {tag:KEY} fill in when saving; "
                             "{seq} becomes the next free number",
                             p));
  // Placed after the next file's name, so the warning about an unfilled tag follows the name it
  // affects. It adds nothing when the output needs no further tag.
  tag_help(m, *action, p);
  form->push(std::move(action));

  // The options card stays open while one of its shown fields holds a
  // typed text, so nothing typed is hidden.
  const bool open = m.options_open || m.typed.contains(Num::timeout) ||
                    (m.schedule_on && (m.typed.contains(Num::delay) || m.typed.contains(Num::interval)));
  auto options = column<Msg>(12);
  // One "Timeout" field serves two settings: a document scanner shows the scan time-out, any other
  // camera the capture time-out. Typed text is kept under the same kind in both cases.
  const std::uint64_t timeout = m.scanner ? m.scan_timeout_ms : m.timeout_ms;
  options->push(card_header<Msg>(
      "Capture options",
      m.schedule_on ? std::string("Scheduled") : fmt::format("{} ms timeout", format::thousands(timeout)),
      Msg(cp::ToggleOptions{}), open, p));
  if (open) {
    options->push(panel_row<Msg>("Timeout", field(m, Num::timeout, std::to_string(timeout)), "ms", p));
    // The message carries the state wanted, the opposite of the one drawn, so handling it means
    // storing the value, not flipping it.
    options->push(checkbox<Msg>("Capture on a schedule", m.schedule_on, Msg(cp::ScheduleEnabled{!m.schedule_on}), p));
    if (m.schedule_on) schedule_block(m, k, *options, p);
  }

  auto section = column<Msg>(12);
  section->push(std::move(form)).push(std::move(options));
  return section;
}

Element shell_card(const PanelModel& m, const Palette& p) {
  auto col = column<Msg>(12);
  col->push(card_header<Msg>("Shell & agents", "CLI access", Msg(cp::ToggleShell{}), m.shell_open, p));
  if (m.shell_open) {
    col->push(paragraph<Msg>("Control this camera from a shell or coding agent while this window keeps it.", 12,
                             p.text_secondary));
    // The session name is quoted for the shell, so one with a space stays a single argument. The
    // same string is shown, copied and compared for the "Copied" tick; building it differently in
    // one place would break that match.
    const std::string command = fmt::format("rudivedava --session {} status", shell_quote(m.session_name));
    const bool copied = m.copied && recently_copied(m.copied->first, m.copied->second, command, m.now);
    col->push(copy_button<Msg>(command, copied, p, cp::CopyText{command}));
  }
  return col;
}

// Puts a 20-high gap under the element inside one wrapper, so element and gap count as a single
// child of the panel.
Element spaced(Element e) {
  auto c = std::make_unique<ui::Container<Msg>>(std::move(e));
  c->width = ui::Length::fill();
  auto col = column<Msg>(0);
  col->push(std::move(c));
  col->push(std::make_unique<ui::Space<Msg>>(ui::Length::fill(), ui::Length::fixed(20)));
  return col;
}

}  // namespace


// The texts are filled in by position: heading, note, count label, interval label, singular,
// plural, then the format note. Only depth and thermal set that last one, as their samples lose
// their lower bits in the 8-bit formats; kinds without texts of their own get the general "Save
// frames" set.
KindTexts kind_texts(CameraKind kind) {
  switch (kind) {
    case CameraKind::line_scan:
      return {"Save line blocks", "Each saved block contains the configured number of consecutive lines.", "Blocks",
              "Block interval", "block", "blocks"};
    case CameraKind::depth:
      return {"Save depth frames", "Keep the unit, scale and offset with the files for measurements.", "Frames",
              "Frame interval", "frame", "frames",
              "Only Raw pixels keeps the depth samples. PNG, PGM and JPEG keep the top 8 bits of each, which look black "
              "or flat for most scenes."};
    case CameraKind::microscope: return {"Save micrographs", std::nullopt, "Frames", "Frame interval", "frame", "frames"};
    case CameraKind::thermal:
      return {"Save thermal frames", "Keep the unit and calibration with the files for measurements.", "Frames",
              "Frame interval", "frame", "frames",
              "Only Raw pixels keeps the temperature samples. PNG, PGM and JPEG keep the top 8 bits of each, which "
              "look flat for most scenes."};
    case CameraKind::document_scanner:
      return {"Save document scans", std::nullopt, "Pages", "Page interval", "page", "pages"};
    case CameraKind::unknown:
    case CameraKind::area_scan: break;
  }
  return {"Save frames", std::nullopt, "Frames", "Frame interval", "frame", "frames"};
}

// The list is built once and handed out by reference. Its order is the menu's, and the first text
// of a pair is the value CaptureFormat carries; "raw" is also compared by name where the format
// note picks its colour.
const std::vector<Choice>& formats() {
  static const std::vector<Choice> list{{"png", "PNG image"},
                                        {"jpeg", "JPEG image"},
                                        {"raw", "Raw pixels"},
                                        {"pgm", "PGM monochrome"},
                                        {"ppm", "PPM color"}};
  return list;
}

std::optional<std::string> command_problem(const PanelModel& m, bool scheduled) {
  // The first problem found is the one reported: the typed numbers in this order, then the output,
  // the tags and, for a schedule, its refusal. A kind added here also needs a text in
  // field_message, whose result is dereferenced below.
  for (Num kind : {Num::count, Num::timeout, Num::quota_gib, Num::quota_files, Num::delay, Num::interval,
                   Num::retention_days}) {
    // Fields that play no part are skipped, so a half-typed retention time with retention off, or
    // a bad delay while capturing once, does not hold the capture back. The quota fields count
    // either way.
    if (kind == Num::retention_days && !m.retention_on) continue;
    if ((kind == Num::delay || kind == Num::interval) && !scheduled) continue;
    if (auto it = m.typed.find(kind); it != m.typed.end() && !num_text_valid(kind, it->second))
      return std::string(*field_message(kind));
  }
  if (m.output_problem) return m.output_problem;
  if (auto tags = tags_problem(m.cards.tags)) return tags;
  if (scheduled) return m.schedule_refusal;
  return std::nullopt;
}

// Words the plan from the kind's own nouns: an interval of 0 reads "captured consecutively",
// exactly 1 takes "second", and any other value, 0.5 included, takes "seconds".
std::string schedule_summary(CameraKind kind, std::uint32_t count, double interval_s) {
  const KindTexts k = kind_texts(kind);
  const std::string counted = format::plural(count, k.noun_one, k.noun_many);
  if (interval_s == 0) return fmt::format("{}, captured consecutively", counted);
  return fmt::format("{}, one every {} {}", counted, format::number(interval_s), interval_s == 1 ? "second" : "seconds");
}

bool schedule_ready(const PanelModel& m) { return m.camera_selected && !command_problem(m, true); }

// A running capture wins over a recent save, and a recent save over the idle look. `ready` is
// worked out apart from `pending`, so both can be true at once.
ButtonState button_state(const PanelModel& m) {
  ButtonState s;
  s.ready = m.camera_selected && !command_problem(m);
  s.pending = std::any_of(m.pending_captures.begin(), m.pending_captures.end(),
                          [&](const std::optional<std::string>& c) { return for_selected(c, m); });
  // The limit is inclusive: 1600 ms after the save the button still reads "Saved", at 1601 it is
  // back to its idle label. With a camera selected the save must name that camera; with none
  // selected any recent save counts.
  const bool saved = m.last_save && elapsed_ms(m.now, m.last_save->saved_at) <= kSavedFor.count() &&
                     (!m.selected_camera || (m.last_save->camera && *m.last_save->camera == *m.selected_camera));
  if (s.pending) s.look = m.scanner ? Button::scanning : Button::saving;
  else if (saved) s.look = Button::saved;
  else s.look = m.scanner ? Button::scan : Button::capture;
  return s;
}

std::string_view button_label(Button b) {
  switch (b) {
    case Button::scanning: return "Scanning…";
    case Button::saving: return "Saving…";
    case Button::saved: return "Saved";
    case Button::scan: return "Scan & save";
    case Button::capture: break;
  }
  return "Capture & save";
}

// With no camera selected only a save or error without a camera qualifies.
const LastSave* shown_save(const PanelModel& m) {
  // The pointer returned leads into the model, so it may be used only as long as the model lives.
  // A save that names no camera is shown whatever is selected.
  if (!m.last_save) return nullptr;
  const auto& c = m.last_save->camera;
  if (!c) return &*m.last_save;
  return m.selected_camera && *c == *m.selected_camera ? &*m.last_save : nullptr;
}

std::optional<std::string> shown_error(const PanelModel& m) {
  if (!m.last_error) return std::nullopt;
  const auto& c = m.last_error->camera;
  if (c && !(m.selected_camera && *c == *m.selected_camera)) return std::nullopt;
  // A failure belongs to the destination it was sent to: choosing another Save-to hides it, and
  // choosing the old one again brings it back while it is still the last error.
  if (m.last_error->destination != m.destination) return std::nullopt;
  // Cuts at the first line break and drops a carriage return before it: "disk full\r\ndetails"
  // becomes "disk full", ready for its capital. A message of one line is taken whole, since find
  // then returns npos.
  std::string first = m.last_error->message.substr(0, m.last_error->message.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return capitalize(first);
}

SavedSummary saved_summary(const PanelModel& m, const LastSave& save) {
  const std::filesystem::path path(save.path);
  const std::string name = last_component(path);
  const bool plain_name = path.has_filename();
  const std::filesystem::path parent = plain_name ? path.parent_path() : std::filesystem::path();
  SavedSummary s;
  // A series is named by its folder: 12 files with the newest at /data/run/a.png give "12 files in
  // run", and the path to copy is /data/run. A bare a.png has no folder to name, so the title is
  // "12 files" and the path stays a.png.
  if (save.files > 1 && !parent.empty()) {
    s.title = fmt::format("{} files in {}", format::thousands(save.files), last_component(parent));
    s.detail = parent.string();
  } else if (save.files > 1) {
    s.title = fmt::format("{} files", format::thousands(save.files));
    s.detail = save.path;
  } else {
    s.title = name;
    s.detail = save.path;
  }
  if (m.last_save_destination) s.title = fmt::format("{} · {}", s.title, *m.last_save_destination);
  std::uint64_t counted = 0;
  // The count is looked up for the camera that saved; the selected one stands in only when the
  // save names none.
  const auto& camera = save.camera ? save.camera : m.selected_camera;
  if (camera)
    if (auto it = m.saved_counts.find(*camera); it != m.saved_counts.end()) counted = it->second;
  // The kept count may be missing or lower than this save's own files, so the largest of the two
  // and 1 is shown: a count of 0 with 5 files reads 5, and the line never says that nothing was
  // saved.
  const std::uint64_t n = std::max<std::uint64_t>({counted, save.files, 1});
  s.line = fmt::format("{} saved this session", format::thousands(n));
  const auto ext = plain_name ? extension_of(name) : std::nullopt;
  std::optional<std::string> size;
  if (save.frame_size) size = fmt::format("{}×{}", save.frame_size->first, save.frame_size->second);
  // Extension and frame size share one part, such as "PNG 1920×1080"; when one is unknown the
  // other stands alone, and with neither the line ends at the count.
  if (ext && size) s.line += fmt::format(" · {} {}", *ext, *size);
  else if (ext || size) s.line += " · " + (ext ? *ext : *size);
  return s;
}

float thumbnail_width(std::uint32_t width, std::uint32_t height) {
  // A picture without a size gets a square of 40, which also avoids dividing by zero. Otherwise
  // the width follows from a height of 40 and is held between 20 and 80: 128 x 96 gives about 53,
  // and 128 x 16 would give 320 but stops at 80.
  if (height == 0 || width == 0) return 40;
  return std::clamp(40.0f * static_cast<float>(width) / static_cast<float>(height), 20.0f, 80.0f);
}

ui::Element<Msg> capture_panel(const PanelModel& m, const Palette& palette) {
  auto panel = column<Msg>(0);
  panel->push(spaced(capture_section(m, palette)));
  // The tags and dataset cards are added only when the model has a builder for them, and leave no
  // placeholder otherwise, unlike the two sections between them.
  if (m.tags_card) panel->push(spaced(m.tags_card(palette)));
  // An absent section leaves no space behind, but keeps its place among the
  // panel's children: a job listed by another client while a person works
  // the sections below leaves their states, the focus among them, as they were.
  const auto section = [&](ui::Element<Msg> e) {
    if (e) panel->push(spaced(std::move(e)));
    else panel->push(std::make_unique<ui::Space<Msg>>(ui::Length::fill(), ui::Length::fixed(0)));
  };
  // The builder may be absent, or be there and return nothing; both end as the same empty
  // placeholder.
  section(m.jobs_section ? m.jobs_section(palette) : nullptr);
  section(m.storage_panel ? m.storage_panel(palette) : nullptr);
  if (m.dataset_card) panel->push(spaced(m.dataset_card(palette)));
  // The last child goes in without spaced(), so no gap trails at the panel's end.
  panel->push(shell_card(m, palette));
  return panel;
}

}  // namespace rudivedava::gui::capture
