/*
 * Turns a panel model, or a running output, into a tree of toolkit widgets, and holds no state
 * between passes. conditions() boils the model down to a few verdicts; the builders for the body,
 * the start button and the settings read those, while start_label, status_line and location_open
 * work them out again from the same model. Edits leave as messages carrying the new value, so a
 * change shows only once the next model contains it. video_tab joins the pieces: the output card
 * replaces the panel while something runs, and the storage element is added when the video goes to
 * a file.
 */
#include "gui/features/video_panel/video_panel_view.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/values/number.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::features::video_panel {

namespace {

using namespace pieces;
using platform::FontWeight;
using Element = ui::Element<Msg>;

const Color kWhite{1, 1, 1, 1};

// Text made only of whitespace counts as empty, so a stray space in the output field is treated as
// a missing output.
bool blank(std::string_view t) { return sys::trim(t).empty(); }

// The typed map holds raw field text by number kind. A kind without an entry has no pending text
// to judge and is never invalid here.
bool typed_invalid(const PanelModel& m, Num kind) {
  const auto it = m.typed.find(kind);
  return it != m.typed.end() && !num_text_valid(kind, it->second);
}

// The last component when it is a plain name.
std::optional<std::string> plain_name(std::string_view path) {
  // After trimming, "clips/a.mp4" gives "a.mp4", while "clips/" and an empty text give none. The
  // standard library counts "." and ".." as file names, hence the separate test for them below.
  const std::filesystem::path p{std::string(sys::trim(path))};
  if (!p.has_filename()) return std::nullopt;
  auto n = p.filename().string();
  if (n == "." || n == "..") return std::nullopt;
  return n;
}

// Builds the shared small text field used for the stream URL and the encoder. A problem sets the
// field's error and its error style, but the readable line under the field is pushed by the
// caller, so a new caller has to add that line itself.
Element input(std::string placeholder, std::string value, std::string label, std::string id,
              std::optional<std::string> problem, std::function<Msg(const std::string&)> on_input,
              text_input::Padding padding) {
  auto field = text_input::text_field<Msg>(std::move(placeholder), std::move(value))
                   .with_id(ui::named_id(id))
                   .with_label(std::move(label));
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(std::move(on_input)));
  if (problem) field.input.style = style::input_error;
  field.with_error(std::move(problem));
  field.input.text_size = 13;
  field.input.padding = padding;
  return std::make_unique<text_input::TextField<Msg>>(std::move(field));
}

// Body for a network output. The secret checkbox appears only when the model flags the address,
// and the warning under it only after the box is ticked.
Element forward_body(const PanelModel& m, const Conditions& c, const Palette& p) {
  auto col = column<Msg>(6);
  col->push(text<Msg>("Stream URL", 12, p.text_secondary));
  col->push(input("rtsp://host:8554/camera", m.output, "Stream URL", "record-output", c.output_problem,
                  [](const std::string& t) { return Msg(OutputEdited{t}); }, {6, 10}));
  if (c.output_problem) col->push(section<Msg>(*c.output_problem, p));
  if (m.visible_secret) {
    // The message carries the opposite of the current value, not a "toggle" request, so handling
    // the same click twice gives the same result.
    col->push(checkbox<Msg>("Allow it all the same", m.allow_visible_secret,
                            Msg(AllowVisibleSecret{!m.allow_visible_secret}), p, style::plain));
    if (m.allow_visible_secret)
      col->push(caption<Msg>("Every user of this computer can read the address while it streams.", p));
  }
  col->push(caption<Msg>("Send live video to an RTSP, SRT, RTMP or UDP server such as MediaMTX.", p));
  return col;
}

// Body for a file output. The header carries a one-line summary only while the card is closed;
// once open, the picker takes its place. An empty save_to function is legal and leaves the open
// card with just its header.
Element record_body(const PanelModel& m, const Palette& p) {
  const bool open = location_open(m);
  auto col = column<Msg>(12);
  std::optional<std::string> summary;
  if (!open) summary = m.folder_preview ? "This computer · " + *m.folder_preview : std::string("This computer");
  col->push(card_header<Msg>("Location & name", std::move(summary), Msg(ToggleLocation{}), open, p));
  if (open && m.save_to) col->push(m.save_to(p));
  return col;
}

// The mark before the label follows a fixed order: a spinner while starting, then the broadcast
// icon for forwarding, then a record dot. Readiness changes the colour of the icon and the dot,
// but not which of them is chosen.
Element start_button(const PanelModel& m, const Conditions& c, const Palette& p) {
  const Color lead = c.ready ? kWhite : p.text_secondary;
  Element mark;
  if (c.starting) mark = busy_spinner<Msg>(15, kWhite, spinner_index(m.now, m.spinner_origin, m.screenshot));
  else if (c.forwarding) mark = icon<Msg>(Icon::broadcast, lead, 15);
  else {
    const Color dot = c.ready ? kWhite : p.ink(p.danger);
    // An 8 by 8 square filled with a corner radius of half its width, 4, comes out as a round dot.
    // The colour is captured by value because the canvas paints after this function has returned.
    mark = std::make_unique<ui::Canvas<Msg>>(
        ui::Length::fixed(8), ui::Length::fixed(8),
        [dot](platform::Renderer& rr, const Rect& b, const Theme&) { rr.fill_rect(b, dot, b.width / 2); });
  }
  // Without a message the button has nothing to send, which is how a blocked start is expressed.
  // Starting is passed separately, since c.ready does not take a pending start into account.
  auto b = action_button<Msg>(std::move(mark), std::string(start_label(m)), style::emphasis,
                              c.ready ? std::optional<Msg>(StartRecording{}) : std::nullopt, c.starting);
  b->id = ui::named_id("start-video");
  return b;
}

Element saves_as(const PanelModel& m, const Palette& p) {
  return output_location<Msg>("Saves as", m.next_file, m.folder_preview,
                              "{date} and {datetime} fill in when recording; {seq} becomes the next free number", p);
}

// The file the last recording wrote, its folder under it, and the button
// that shows it in the file manager, as a capture's saved file reads.
Element recorded_block(const std::string& file, bool can_reveal, const Palette& p) {
  // A path ending in a separator has no file name, so the whole string is shown instead of an
  // empty title.
  const std::filesystem::path path(file);
  const std::string name = path.has_filename() ? path.filename().string() : file;
  auto top = row<Msg>(6);
  top->push(icon<Msg>(Icon::check_circle, p.ink(p.success), 12));
  const std::string title = fmt::format("Saved {}", name);
  // The title is cut in the middle to fit the card, with a smaller width when the reveal button
  // shares the row. The tip keeps the full path.
  top->push(
      tip<Msg>(text<Msg>(middle_cut(title, can_reveal ? kCardWidth - 44 : kCardWidth - 18, 12), 12, p.text), file));
  if (can_reveal) top->push(reveal_button<Msg>(p, RevealFile{file}));
  auto col = column<Msg>(2);
  col->push(std::move(top));
  if (path.has_parent_path()) {
    const std::string folder = pieces::home_relative(path.parent_path(), storage::capture_root());
    auto second = row<Msg>(0);
    // The 18 wide spacer equals the icon's 12 plus the row gap of 6 above, so the folder line
    // starts right under the title. Change those sizes together.
    second->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(18), ui::Length::fixed(1)));
    second->push(
        tip<Msg>(text<Msg>(middle_cut(fmt::format("in {}", folder), kCardWidth - 18, 11), 11, p.text_secondary),
                 path.parent_path().string()));
    col->push(std::move(second));
  }
  return col;
}

// Stacks the start button, the reason it is blocked, the last recording and the next file name.
// The next name is left out for forwarding, for a chosen destination and for a blank output.
Element action_column(const PanelModel& m, const Conditions& c, const Palette& p) {
  auto col = column<Msg>(8);
  col->push(start_button(m, c, p));
  if (auto line = status_line(m)) {
    // With a camera selected and an output present, the only line status_line can still return is
    // a command problem, which gets the stronger section style. The other two lines are mere
    // instructions and stay captions.
    const bool notice = m.camera_selected && !c.output_missing;
    col->push(notice ? section<Msg>(*line, p) : caption<Msg>(*line, p));
  }
  if (m.recorded) col->push(recorded_block(*m.recorded, m.can_reveal, p));
  if (!c.forwarding && !m.destination && !blank(m.output)) col->push(saves_as(m, p));
  return col;
}

// Closed, the card is only a header summing up codec, frame rate, bitrate and encoder. The early
// return means none of the fields below exist until it is open.
Element settings_card(const PanelModel& m, const Conditions& c, const Palette& p) {
  const bool open = settings_open(m);
  auto col = column<Msg>(12);
  col->push(card_header<Msg>("Video settings", codec_label(m.codec, m.fps, m.bitrate, m.encoder), Msg(ToggleSettings{}),
                             open, p));
  if (!open) return col;
  auto body = column<Msg>(12);

  auto d = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  d->options = std::make_shared<const std::vector<Choice>>(codecs());
  // The selection is found by value. A codec that is not in the list leaves the dropdown with no
  // selected entry instead of falling back to the first one.
  for (const auto& choice : codecs())
    if (choice.value == m.codec) d->selected = choice;
  d->label = "Video codec";
  d->id = ui::named_id("video-codec");
  d->text_size = d->menu_text_size = 13;
  d->padding = {5, 8};
  d->menu_row_padding = 5;
  d->menu_row_sides = 8;
  d->width = ui::Length::fill();
  d->on_select =
      std::make_shared<std::function<Msg(const Choice&)>>([](const Choice& ch) { return Msg(VideoCodec{ch.value}); });
  body->push(panel_row<Msg>("Codec", std::move(d), p));

  // Makes an input callback for one number field. The kind is captured by value because the
  // callback outlives this function, and the message carries the raw text, so half-typed input
  // reaches the model unparsed.
  const auto typing = [](Num kind) { return [kind](const std::string& t) { return Msg(NumberText{kind, t}); }; };
  body->push(panel_row<Msg>("Frame rate",
                            number_field<Msg>(m.typed, Num::fps, format::number(m.fps), typing(Num::fps)),
                            "fps", p));

  auto bitrate = column<Msg>(4);
  {
    // Built by hand because input() has no parameter for a description; the error handling matches
    // what input() does.
    auto field = text_input::text_field<Msg>("4M", m.bitrate)
                     .with_id(ui::named_id("forward-bitrate"))
                     .with_label("Recording bitrate")
                     .with_description("An FFmpeg bitrate, such as 4M for four megabits per second.");
    field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
        [](const std::string& t) { return Msg(ForwardBitrateText{t}); }));
    field.with_error(m.bitrate_problem);
    if (m.bitrate_problem) field.input.style = style::input_error;
    field.input.text_size = 13;
    field.input.padding = {5, 8};
    bitrate->push(std::make_unique<text_input::TextField<Msg>>(std::move(field)));
  }
  if (m.bitrate_problem) bitrate->push(section<Msg>(*m.bitrate_problem, p));
  body->push(panel_row<Msg>("Bitrate", std::move(bitrate), p));

  auto encoder = column<Msg>(4);
  encoder->push(tip<Msg>(input("auto", m.encoder, "Recording encoder", "forward-encoder", m.encoder_problem,
                               [](const std::string& t) { return Msg(ForwardEncoderText{t}); }, {5, 8}),
                         "auto picks an available encoder. Enter an FFmpeg encoder name to choose one."));
  if (m.encoder_problem) encoder->push(section<Msg>(*m.encoder_problem, p));
  body->push(panel_row<Msg>("Encoder", std::move(encoder), p));

  // Hidden while forwarding, in step with conditions(), which ignores a bad size limit then. If
  // only one of the two changed, a start could be blocked by a field that is not on screen.
  if (!c.forwarding)
    body->push(panel_row<Msg>("Maximum file",
                              tip<Msg>(number_field<Msg>(m.typed, Num::file_mib, format::number(m.file_mib),
                                                         typing(Num::file_mib)),
                                       "For file destinations, recording stops when this file size limit is reached."),
                              "MiB", p));
  body->push(caption<Msg>("Auto chooses an available encoder. List FFmpeg's encoders with:", p));
  const std::string command(kEncoderCommand);
  // The copied state counts only if the text copied last is this very command and the copy is
  // recent by the model's clock, so copying something else does not mark this box.
  const bool copied = m.copied && recently_copied(m.copied->first, m.copied->second, command, m.now);
  body->push(copy_button<Msg>(command, copied, p, CopyCommand{command}));
  col->push(std::move(body));
  return col;
}

}  // namespace


// Single place where the raw model becomes the verdicts the panel acts on. The order matters:
// forwarding and output_missing are needed by the problem checks, and ready is derived last from
// all of them.
Conditions conditions(const PanelModel& m) {
  Conditions c;
  // A network address counts as forwarding even when "Record to file" is chosen, so typing one
  // into the file field switches the labels and the body.
  c.forwarding = m.forward_mode || m.output_is_url;
  // Only the front operation counts. With pending {false, true} the stop comes first, so the
  // button does not show a start yet.
  c.starting = !m.pending.empty() && m.pending.front();
  // In forward mode a file name is as good as nothing: "clip.mp4" there is reported as missing.
  // The validator's verdict is then dropped, so the user is asked for an address instead of being
  // told what is wrong with a file name.
  c.output_missing = blank(m.output) || (m.forward_mode && !m.output_is_url);
  if (!c.output_missing) c.output_problem = m.output_problem;
  // The first problem wins, in the order frame rate, file size, output, bitrate, encoder. Both
  // field_message results are dereferenced unchecked, so these two kinds must keep having a
  // message.
  if (typed_invalid(m, Num::fps)) c.command_problem = std::string(*field_message(Num::fps));
  else if (!c.forwarding && typed_invalid(m, Num::file_mib)) c.command_problem = std::string(*field_message(Num::file_mib));
  else if (c.output_problem) c.command_problem = c.output_problem;
  else if (m.bitrate_problem) c.command_problem = m.bitrate_problem;
  else if (m.encoder_problem) c.command_problem = m.encoder_problem;
  c.ready = m.camera_selected && !c.command_problem && !c.output_missing;
  return c;
}

std::string_view start_label(const PanelModel& m) {
  const Conditions c = conditions(m);
  if (c.starting) return "Starting…";
  return c.forwarding ? "Start forwarding" : "Start recording";
}

// Picks the one thing to do next: connect a camera first, then give an output, then fix a problem.
std::optional<std::string> status_line(const PanelModel& m) {
  const Conditions c = conditions(m);
  if (!m.camera_selected) return std::string(c.forwarding ? "Connect a camera to forward it." : "Connect a camera to record.");
  if (c.output_missing)
    return std::string(c.forwarding ? "Enter a stream URL to forward to." : "Enter a file name to record.");
  if (!c.command_problem) return std::nullopt;
  // A problem whose text already stands at the output, bitrate or encoder field is not repeated.
  // The match is by text, so the field and the command problem must use the same wording. Frame
  // rate and file size problems are not in this list and do show here.
  for (const auto* shown : {&c.output_problem, &m.bitrate_problem, &m.encoder_problem})
    if (*shown && **shown == *c.command_problem) return std::nullopt;
  return c.command_problem;
}

// Forces the card open when something in it differs from the default or needs fixing. Only the
// last path component is compared, so "clips/" in front of the default name keeps it closed, while
// another file name opens it.
bool location_open(const PanelModel& m) {
  const Conditions c = conditions(m);
  return m.location_open || m.destination || c.output_problem || blank(m.output) ||
         plain_name(m.output) != plain_name(m.default_file_name);
}

// Any pending text for a number field keeps the card open, valid or not, so the card cannot close
// over a field while it is being edited. The size limit counts only when recording, because its
// row is absent otherwise.
bool settings_open(const PanelModel& m) {
  const bool forwarding = m.forward_mode || m.output_is_url;
  return m.settings_open || m.encoder_problem || m.bitrate_problem || m.typed.contains(Num::fps) ||
         (!forwarding && m.typed.contains(Num::file_mib));
}

ui::Element<Msg> video_panel(const PanelModel& m, const Palette& palette) {
  const Conditions c = conditions(m);
  // The highlighted option follows the computed forwarding state, not forward_mode alone, so it
  // agrees with the body shown below it.
  auto choice = segmented<Msg>("Video output",
                               {{"Record to file", "Save video to a file on this computer or a destination",
                                 Msg(ChooseRecordingDestination{0}), ui::named_id("video-output-file")},
                                {"Forward to URL", "Send live video to a server such as MediaMTX",
                                 Msg(ChooseRecordingDestination{1}), ui::named_id("video-output-url")}},
                               c.forwarding ? 1 : 0, false, palette, m.output_position);
  auto col = column<Msg>(12);
  col->push(std::move(choice));
  col->push(c.forwarding ? forward_body(m, c, palette) : record_body(m, palette));
  col->push(action_column(m, c, palette));
  col->push(settings_card(m, c, palette));
  // The heading is dropped for the three kinds that kind_note has a text for, and only when a
  // camera is selected. Keep the two lists in step when a kind is added.
  const bool headed = !m.camera_selected ||
                      (m.kind != CameraKind::line_scan && m.kind != CameraKind::depth && m.kind != CameraKind::thermal);
  if (!headed) return col;
  auto outer = column<Msg>(12);
  outer->push(text<Msg>("Record or forward video", 11, palette.text_secondary, FontWeight::semibold));
  outer->push(std::move(col));
  return outer;
}

// ---- the running output ----

std::string elapsed_text(std::int64_t ms) {
  // Negative times are clamped to zero and milliseconds are cut off, not rounded: 75,999 ms gives
  // 75 s and "1:15". From 3600 s on, hours are added, so 3,725,000 ms gives "1:02:05".
  const std::int64_t s = std::max<std::int64_t>(ms, 0) / 1000;
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// Collects the known parts and joins them with a dot. With neither a time nor progress the text is
// empty, which output_card takes as the sign to leave the row out.
std::pair<std::string, bool> progress_text(const Running& r) {
  std::vector<std::string> parts;
  bool warn = false;
  if (r.elapsed_ms) parts.push_back(elapsed_text(*r.elapsed_ms));
  if (r.progress) {
    const auto& g = *r.progress;
    // The larger of the two counters is shown, not their sum: 3 dropped and 5 lost reads "5
    // dropped".
    const std::uint64_t d = std::max(g.dropped, g.lost);
    const std::string_view w = r.recording ? "written" : "sent";
    // A stall hides the frame count but not the drops, as in "Encoder stalled · 2 dropped". With
    // drops alone the word "frames" is left out: "345 written · 2 dropped".
    if (g.stalled) {
      parts.emplace_back("Encoder stalled");
      warn = true;
    } else if (d > 0) {
      parts.push_back(fmt::format("{} {}", format::thousands(g.frames), w));
      warn = true;
    } else {
      parts.push_back(fmt::format("{} {} {}", format::thousands(g.frames), g.frames == 1 ? "frame" : "frames", w));
    }
    if (d > 0) parts.push_back(fmt::format("{} dropped", format::thousands(d)));
  }
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " · ") + part;
  return {out, warn};
}

ui::Element<Msg> output_card(const Running& r, const Palette& p) {
  auto card = column<Msg>(6);
  auto title = row<Msg>(8);
  if (r.recording)
    title->push(
        std::make_unique<ui::Canvas<Msg>>(ui::Length::fixed(8), ui::Length::fixed(8),
                                          [dot = p.ink(p.danger)](platform::Renderer& rr, const Rect& b, const Theme&) {
                                            rr.fill_rect(b, dot, b.width / 2);
                                          }));
  else title->push(icon<Msg>(Icon::broadcast, p.accent_text, 14));
  title->push(text<Msg>(r.recording ? "Recording" : "Forwarding", 13, p.text, FontWeight::semibold));
  card->push(std::move(title));
  // A stream address is redacted before anything else uses it. The tip below takes this string and
  // not r.target, so hovering shows the redacted form as well.
  const std::string where = r.recording ? r.folder.value_or(r.target) : format::redacted_url(r.target);
  // A long address or folder keeps both ends inside the card; the tip has it whole.
  const std::string shown = middle_cut(where, kCardWidth - 30, 12, true);
  auto where_text = std::make_unique<ui::Text<Msg>>(shown, platform::Font{platform::FontFamily::monospace, 12},
                                                    [c = p.text_secondary](const Palette&) { return c; });
  if (shown == where) card->push(std::move(where_text));
  else card->push(tip<Msg>(std::move(where_text), where));
  if (r.note) card->push(paragraph<Msg>(*r.note, 12, p.text_secondary));
  if (r.recording && r.file) {
    const std::filesystem::path f(*r.file);
    const std::string name = f.has_filename() ? f.filename().string() : *r.file;
    auto line = row<Msg>(6);
    line->push(tip<Msg>(text<Msg>(middle_cut(name, r.can_reveal ? kCardWidth - 58 : kCardWidth - 30, 12), 12, p.text),
                        *r.file));
    if (r.can_reveal) line->push(reveal_button<Msg>(p, RevealFile{*r.file}));
    card->push(std::move(line));
  }
  // The row is skipped when there is no text yet. A warning adds an icon as well as a colour, so
  // it does not depend on colour alone.
  if (auto [line, warn] = progress_text(r); !line.empty()) {
    auto pr = row<Msg>(6);
    const Color ink = warn ? p.ink(p.warning) : p.text_secondary;
    if (warn) pr->push(icon<Msg>(Icon::warning_circle, ink, 12));
    pr->push(text<Msg>(line, 12, ink));
    card->push(std::move(pr));
  }
  const std::string label = r.stopping ? "Stopping…" : r.recording ? "Stop recording" : "Stop forwarding";
  // Recording and forwarding are stopped by the same message; only the label differs. While
  // stopping, the icon becomes a spinner and the flag is handed to the button.
  auto stop = action_button<Msg>(
      r.stopping ? busy_spinner<Msg>(12, p.text_secondary, spinner_index(r.now, r.spinner_origin, r.screenshot))
                 : icon<Msg>(Icon::stop_fill, p.text, 12),
      label, style::secondary, Msg(StopRecording{}), r.stopping);
  stop->id = ui::named_id("stop-video");
  card->push(std::move(stop));

  auto box = std::make_unique<ui::Container<Msg>>(std::move(card));
  box->padding = 14;
  box->width = ui::Length::fill();
  auto col = column<Msg>(10);
  col->push(ui::styled<Msg>(std::move(box), style::group_card));
  col->push(caption<Msg>(
      r.recording ? "Stop recording to change its settings." : "Stop forwarding to change its settings.", p));
  return col;
}

// A running output decides by itself, whatever the panel has been set to since. Without one, this
// is the opposite of the forwarding verdict in conditions().
bool goes_to_file(const PanelModel& m, const std::optional<Running>& running) {
  if (running) return running->recording;
  return !m.forward_mode && !m.output_is_url;
}

ui::Element<Msg> video_tab(std::optional<CameraKind> kind, const PanelModel& m, const std::optional<Running>& running,
                           ui::Element<Msg> storage, const Palette& palette) {
  auto col = pieces::column<Msg>(20);
  if (kind)
    if (auto note = kind_note(*kind)) col->push(pieces::caption<Msg>(std::string(*note), palette));
  if (running) col->push(output_card(*running, palette));
  else col->push(video_panel(m, palette));
  // A recording fills the same disk as the captures: its limits show too.
  if (storage && goes_to_file(m, running)) col->push(std::move(storage));
  return col;
}

// The views point at string literals, so callers may keep them for as long as they like.
std::optional<std::string_view> kind_note(CameraKind kind) {
  switch (kind) {
    case CameraKind::line_scan:
      return "Forwarding encodes image blocks at the chosen video frame rate. Match acquisition line timing "
             "separately in Features.";
    case CameraKind::depth:
    case CameraKind::thermal:
      return "Forwarding encodes an 8-bit image without measurement calibration or the preview color map. Use "
             "Capture with Raw pixels for quantitative data.";
    default: return std::nullopt;
  }
}

}  // namespace rudivedava::gui::features::video_panel
