/*
 * Turns command results into plain text for people and prints it. The functions in `human` build
 * and return strings: most gather label and value pairs for aligned_lines or rows for table_text,
 * and drop fields that are absent or empty. The print functions at the end pass those strings to
 * write_stdout; warnings and suggested next steps go to stderr through warn and next_step, which
 * keeps them apart from the result. print_memory starts from a JSON value and first chooses the
 * operation whose record it is read as, while the other printers receive typed results.
 */
#include "cli/command_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "cli/capture_summary.hpp"
#include "cli/devices.hpp"
#include "cli/documents.hpp"
#include "cli/members.hpp"
#include "cli/session_output.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"
#include "cli/rows.hpp"
#include "genicam/node_kind.hpp"
#include "hint/hint.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "scheduling/time.hpp"
#include "app/services.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli {

namespace {

using members::count_of;
using members::flag_of;
using members::measure_of;
using members::member;
using members::object_of;
using members::text_of;
using members::text_or;

// A measure with one decimal and its unit, or nothing when it is absent.
std::string measured(const std::optional<double>& m, std::string_view unit) {
  // The empty string lets callers drop the whole line through add_if: a gain of 3 reads "3.0 dB",
  // a missing one leaves no label behind.
  return m ? fmt::format("{:.1f} {}", *m, unit) : std::string();
}

// "a to b unit" of a range, or nothing when it is absent or unbounded.
std::string limits(const std::optional<auto_::Limits>& range, std::string_view unit) {
  // One infinite or NaN bound drops the whole range, since formatting it would print "inf" or
  // "nan" as if it were a limit.
  if (!range || !std::isfinite(range->low) || !std::isfinite(range->high)) return {};
  return fmt::format("{:.1f} to {:.1f} {}", range->low, range->high, unit);
}

// The documents the command line makes for its host reports, read once
// for people: a member left out reads as absent or empty.
constexpr auto kAbsent = json::Presence::defaulted;


using documents::count_text;

// Leaves out the label together with an empty value, so optional fields need no test at the call.
// Lines that must appear in every case, such as Streaming, are added with emplace_back instead.
void add_if(std::vector<std::pair<std::string, std::string>>& lines, std::string label, std::string value) {
  if (!value.empty()) lines.emplace_back(std::move(label), std::move(value));
}

// Either the history or its undo label may be absent, and both cases add nothing. The test is for
// presence, so a label that is present but empty would still make a line.
void add_undo(std::vector<std::pair<std::string, std::string>>& lines,
              const std::optional<replies::CameraHistoryStatus>& history) {
  if (history && history->undo) lines.emplace_back("Next undo", *history->undo);
}

// The camera a recorded change was made on, or nothing.
std::string camera_of(const std::optional<replies::ChangeSummary>& change) {
  return change ? change->camera : std::string();
}

// The width is a minimum: 0x1f becomes 0x0000001f, while an address above 32 bits prints in full
// with more digits.
std::string hex_address(std::uint64_t address) { return fmt::format("0x{:08x}", address); }

// The lines of a text, without their line feeds.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A final line feed adds no
  // empty last line, because the loop ends once the text is used up: "a\nb\n" gives "a" and "b",
  // while an empty line in the middle is kept.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without another line feed nl is npos, and substr takes the whole rest as the last line.
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Strips spaces alone; tabs and carriage returns stay. The result is a view into the input, empty
// when the input holds nothing but spaces.
std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Both positions are inclusive, hence the + 1: in "  ab " they are 2 and 3, so two characters
  // are kept.
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Hints follow a result that is already printed, so an exception from the write is dropped instead
// of failing a command that has done its work.
void next_step(const std::string& line) {
  try {
    write_stderr(line + "\n");
  } catch (const std::exception&) {
  }
}

// Swallows write errors as next_step does, so one warning that can't be written doesn't keep the
// following ones from being tried.
void warn(const std::string& message) {
  try {
    write_stderr("rudivedava: " + message + "\n");
  } catch (const std::exception&) {
  }
}

}  // namespace

namespace human {

// Needs two passes, as the widest label must be known before the first line is padded. With
// "Camera" and "Auto mode" the width is 10, colon included, so "Camera:" gets three spaces of
// padding and then the separating one.
std::string aligned_lines(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::size_t width = 0;
  for (const auto& [label, value] : lines) width = std::max(width, label.size() + 1);
  std::string out;
  // The nested braces take the argument after the label, so the order must stay label, width,
  // value.
  for (const auto& [label, value] : lines) out += fmt::format("{:<{}} {}\n", label + ":", width, value);
  return out;
}

std::string stream_text(const session::StreamReply& result) {
  std::vector<std::pair<std::string, std::string>> lines;
  add_if(lines, "Camera", camera_of(result.camera_change));
  // Stated in both cases, so that start and stop each confirm the resulting state.
  lines.emplace_back("Streaming", result.streaming ? "yes" : "no");
  add_undo(lines, result.history);
  return aligned_lines(lines);
}

// Serves both `auto` and `manual`. A reply without an auto status means the mode is off, and the
// two flags then choose the explanation; with a status the flags play no part. print_auto passes
// false for both, so its "off" stands without an explanation.
std::string auto_text(const session::AutoReply& result, bool manual, bool revert) {
  std::vector<std::pair<std::string, std::string>> lines;
  add_if(lines, "Camera", camera_of(result.camera_change));
  if (!result.auto_) {
    std::string state = "off";
    // No recorded camera change is taken to mean that auto mode was already off. This test must
    // come before the one on `revert`, or `manual --revert` would report restored values where
    // nothing changed.
    if (manual && !result.camera_change) {
      state += " (it was not on; nothing changed)";
    } else if (manual) {
      state += revert ? " (the values from before automatic control are back)" : " (the camera keeps its current values)";
    }
    lines.emplace_back("Auto mode", state);
    add_undo(lines, result.history);
    return aligned_lines(lines);
  }
  const auto_::AutoStatus& status = *result.auto_;
  std::string state = status.state;
  if (!status.strategy.empty()) state += " (" + status.strategy + ")";
  lines.emplace_back("Auto mode", state);
  std::string managed;
  // The separator goes before each name except the first, so there is no trailing comma to remove.
  for (const auto& m : status.managed) managed += (managed.empty() ? "" : ", ") + m;
  add_if(lines, "Manages", managed);
  std::string exposure = measured(status.exposure_us, "µs");
  // Limits are added to a known value only: without a current exposure the range is left out too
  // and the line disappears. With both it reads like "5000.0 µs, limits 20.0 to 10000.0 µs".
  if (std::string range = limits(status.exposure_limits_us, "µs"); !exposure.empty() && !range.empty()) exposure += ", limits " + range;
  add_if(lines, "Exposure", exposure);
  std::string gain = measured(status.gain_db, "dB");
  if (std::string range = limits(status.gain_limits_db, "dB"); !gain.empty() && !range.empty()) gain += ", limits " + range;
  add_if(lines, "Gain", gain);
  add_if(lines, "Target rate", measured(status.target_fps, "fps"));
  lines.emplace_back("Balance", fmt::format("{:.2f} (0 favours image quality, 1 frame rate)", status.balance));
  if (status.brightness) lines.emplace_back("Brightness", fmt::format("{:.3f}", *status.brightness));
  for (const auto& n : status.notes) lines.emplace_back("Note", n);
  add_undo(lines, result.history);
  return aligned_lines(lines);
}

// The first part of the pair is the text for standard output, the second the warnings, which
// print_stop_forward sends to stderr. Missing stats mean that nothing was running, and this is a
// normal answer, not an error.
std::pair<std::string, std::vector<std::string>> stop_forward_text(const replies::StopForwardReply& result,
                                                                   std::uint64_t now_ms) {
  const std::optional<replies::ForwardingStats>& stats = result.stats;
  if (!stats) return {"Nothing was streaming or recording.\n", {}};
  const summary::ForwardEnd ended{.stats = stats};
  // Both the recording and its path must be present to get the recording summary; anything else
  // falls through to the text for a stream.
  if (stats->recording && stats->recording->path)
    return summary::recording(*stats->recording->path, nullptr, ended, now_ms);
  // A stream's address is not in the reply; its counters and warnings are.
  std::vector<std::string> warnings = summary::recording("", nullptr, ended, now_ms).second;
  std::string out = "Stopped the stream";
  // The counters appear only when the number of frames written is known. The other two then fall
  // back to 0, so 900 written and nothing else reads "900 frames sent (0 dropped, 0 late)".
  if (stats->written) {
    out += fmt::format(" · {} frames sent ({} dropped, {} late)", *stats->written, stats->dropped.value_or(0),
                       stats->late.value_or(0));
  }
  return {out + ".\n", std::move(warnings)};
}

// Twenty bytes read from 0x100 make two lines: sixteen bytes at 0x00000100 and four at 0x00000110.
// An empty read gets a sentence, as the loop would print nothing at all.
std::string memory_read_text(const session::MemoryReadReply& result) {
  if (result.data.empty()) return fmt::format("No bytes read at {}.\n", hex_address(result.address));
  std::string out;
  for (std::size_t i = 0; i < result.data.size(); i += 16) {
    // This space and the one in front of each byte leave two between the address and the first
    // byte.
    std::string line = hex_address(result.address + i) + " ";
    // The minimum ends the last line with the data when the length is no multiple of sixteen; with
    // twenty bytes, j runs from 16 to 19 there.
    for (std::size_t j = i; j < std::min(i + 16, result.data.size()); ++j)
      line += fmt::format(" {:02x}", result.data[j]);
    out += line + "\n";
  }
  return out;
}

// The reason why the write can't be undone comes with the reply and is printed each time, since a
// raw write has no undo label to show.
std::string memory_write_text(const session::MemoryWriteReply& result) {
  return fmt::format("Wrote {} byte{} at {}.\nNot undoable: {}\n", result.written, result.written == 1 ? "" : "s",
                     hex_address(result.address), result.history_unavailable);
}

std::string volumes_text(const std::vector<volumes::Volume>& list) {
  if (list.empty()) {
    return "No external volumes are mounted (removable and network volumes appear under /media, /run/media and /mnt).\n";
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& v : list) {
    // The cells follow the order of the headings given to table_text below; a column added to one
    // must be added to the other at the same place.
    rows.push_back(
        {v.name, v.kind, storage::human_bytes(v.free_bytes), storage::human_bytes(v.total_bytes), v.path.string()});
  }
  return table_text({"NAME", "KIND", "FREE", "SIZE", "PATH"}, rows);
}

std::string destination_text(const DestinationResult& result) {
  // The result holds one of four outcomes, and match picks the function for the one present.
  return match::match(
      result,
      [](const DestinationList& list) {
        if (list.destinations.empty()) {
          // Wrapped in std::string because a lambda's return type is deduced from all its returns,
          // and this one must agree with the string from table_text.
          return std::string("No destinations saved. Add one with: rudivedava destination add-folder NAME PATH\n");
        }
        std::vector<std::vector<std::string>> rows;
        for (const auto& d : list.destinations) rows.push_back({d.name.value_or(""), d.kind.value_or(""), d.location});
        return table_text({"NAME", "KIND", "LOCATION"}, rows);
      },
      [](const DestinationAdded& added) {
        // The name is used twice: plain in the sentence, and quoted for the shell in the suggested
        // command, so that a name with spaces still pastes as one argument. The doubled braces
        // print as a literal {seq}.
        const std::string name = added.destination.name.value_or("");
        return fmt::format(
            "Saved destination {}: {}\nSave into it with: rudivedava capture --destination {} -o "
            "'shot-{{seq}}.png'\n",
            name, added.destination.location, hint::shell_quote(name));
      },
      [](const DestinationRemoved& removed) {
        return fmt::format("Removed destination {}. Its folder and the files in it are kept.\n", removed.removed);
      },
      [](const DestinationTested& tested) {
        // Stays empty when the free space is unknown, and the sentence then ends after the
        // location.
        std::string free;
        if (tested.free_bytes) free = fmt::format(" · {} free", storage::human_bytes(*tested.free_bytes));
        return fmt::format("Destination {} can be written: {}{}\n", tested.destination.name.value_or(""),
                           tested.destination.location, free);
      });
}

// Guidance for the model comes first if there is some. If a model was named but has none, one line
// says so; without a model the text starts at the routes. The routes follow in each case.
std::string compatibility_text(const compatibility::Guide& result) {
  std::string out;
  if (const auto& guidance = result.guidance) {
    out += fmt::format("{}{}\n", guidance->model,
                       guidance->verified_with_this_model ? "" : " (not verified with this model)");
    std::vector<std::pair<std::string, std::string>> lines;
    add_if(lines, "  Route", guidance->supported_route);
    add_if(lines, "  USB tether", guidance->direct_usb_tether);
    add_if(lines, "  Source", guidance->source.value_or(""));
    out += aligned_lines(lines);
    std::size_t n = 0;
    for (const auto& step : guidance->instructions) out += fmt::format("  {}. {}\n", ++n, step);
    out += "\n";
  } else if (result.model && !result.model->empty()) {
    out += fmt::format("No guidance of its own for {}; the routes below apply.\n\n", *result.model);
  }
  // Each route is aligned by itself, so a long label in one doesn't widen the others, and the
  // extra line feed separates it from the next.
  for (const auto& r : result.routes) {
    out += r.family + "\n";
    std::vector<std::pair<std::string, std::string>> lines;
    add_if(lines, "  Connection", r.connection);
    add_if(lines, "  Camera", r.selector.value_or(""));
    add_if(lines, "  Discover", r.discover);
    add_if(lines, "  Works with", r.features);
    out += aligned_lines(lines) + "\n";
  }
  if (!result.principle.empty()) out += result.principle + "\n";
  return out;
}

std::string presets_text(const simulation::PresetListing& listing) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& p : listing.presets) {
    std::string format = p.pixel_format.value_or("");
    // A codec replaces the pixel format in this column, and a bitrate shows only beside a codec:
    // h264 with 4M reads "h264 4M".
    if (p.codec) format = *p.codec + (p.bitrate ? " " + *p.bitrate : "");
    rows.push_back({p.name, p.protocol, fmt::format("{}×{}", p.width, p.height), std::to_string(p.fps), format, p.purpose});
  }
  return table_text({"PRESET", "PROTOCOL", "SIZE", "FPS", "FORMAT", "PURPOSE"}, rows);
}

std::string simulation_text(const SimulationReady& ready, const std::optional<std::string>& duration) {
  const simulation::server::Endpoints& served = ready.endpoints;
  std::string out =
      fmt::format("Virtual camera {} is ready (preset {}, pid {}).\n", served.name, ready.preset, ready.pid);
  std::vector<std::pair<std::string, std::string>> lines;
  add_if(lines, "RTSP", served.rtsp.value_or(""));
  add_if(lines, "ONVIF", served.onvif.value_or(""));
  add_if(lines, "Snapshot", served.snapshot.value_or(""));
  if (const auto& gige = served.gige) {
    // The selector is preferred because it can be passed to --camera as it is, which
    // print_simulation_ready relies on; address and port are the fallback.
    std::string shown = gige->selector.value_or("");
    if (shown.empty()) shown = fmt::format("{} port {}", gige->address, gige->port);
    lines.emplace_back("GigE Vision", shown);
    add_if(lines, "Note", gige->note.value_or(""));
  }
  // Three states: absent leaves the line out, while a present value is reported as on or off.
  if (served.ws_discovery) lines.emplace_back("WS-Discovery", *served.ws_discovery ? "on" : "off");
  add_if(lines, "Sign-in", served.authentication);
  out += aligned_lines(lines);
  out += duration ? fmt::format("It stops after {} or on Ctrl-C.\n", *duration) : std::string("Ctrl-C stops it.\n");
  return out;
}

std::string onvif_streams_text(const std::vector<onvif::OnvifStream>& streams) {
  if (streams.empty()) return "The device offered no media profiles.\n";
  std::vector<std::vector<std::string>> rows;
  for (const auto& s : streams) {
    std::string size;
    // One dimension alone leaves the cell empty, as half a size tells nothing.
    if (s.width && s.height) size = fmt::format("{}×{}", *s.width, *s.height);
    // An RTSP address may carry a user name and password, so it goes through redact_url before it
    // reaches the terminal; don't print s.uri itself.
    rows.push_back({s.token, s.name, s.encoding.value_or(""), size, media::redact_url(s.uri)});
  }
  return table_text({"PROFILE", "NAME", "ENCODING", "SIZE", "STREAM"}, rows);
}

std::string ffmpeg_text(const media::FfmpegInfo& result) {
  std::vector<std::pair<std::string, std::string>> lines;
  // Keeps the first line of the version text; without a line feed, find gives npos and the whole
  // text stays.
  add_if(lines, "FFmpeg", result.version.substr(0, result.version.find('\n')));
  if (result.embedded) lines.emplace_back("Copy", "embedded, " + storage::human_bytes(result.embedded_bytes));
  add_if(lines, "Licence", result.license_notice);

  // FFmpeg's own listings: encoders after the "------" rule, one a line with
  // their flags first; protocols under "Input:" and "Output:".
  std::vector<std::vector<std::string>> video;
  std::size_t others = 0;
  bool listed = false;
  for (std::string_view line : lines_of(result.encoders)) {
    const std::string_view entry = trimmed(line);
    // The legend above the rule has the same shape as the entries, so nothing is taken as an
    // encoder until the rule has been seen.
    if (entry.starts_with("------")) {
      listed = true;
      continue;
    }
    const auto gap = entry.find(' ');
    // An entry needs flags, a space and a name. Empty lines are skipped here too, so front() below
    // has a character to read.
    if (!listed || gap == std::string_view::npos) continue;
    const std::string_view rest = trimmed(entry.substr(gap));
    const auto name_end = rest.find(' ');
    // The first flag is the media type. Video encoders are listed by name and the rest are only
    // counted, for the closing line.
    if (entry.front() != 'V') {
      ++others;
      continue;
    }
    // "V....D libx264  H.264 encoder" gives the name libx264 and the description "H.264 encoder".
    // Without a description name_end is npos, and the test is needed because substr would throw at
    // that position.
    video.push_back({std::string(rest.substr(0, name_end)), std::string(name_end == std::string_view::npos ? "" : trimmed(rest.substr(name_end)))});
  }
  // `into` points at the list opened by the latest heading. It is null before the first one, so
  // earlier lines are ignored.
  std::string inputs, outputs, *into = nullptr;
  for (std::string_view line : lines_of(result.protocols)) {
    if (line == "Input:") into = &inputs;
    else if (line == "Output:") into = &outputs;
    else if (into != nullptr && !trimmed(line).empty()) *into += (into->empty() ? "" : ", ") + std::string(trimmed(line));
  }
  add_if(lines, "Input protocols", inputs);
  add_if(lines, "Output protocols", outputs);
  std::string out = aligned_lines(lines);
  if (!video.empty()) {
    out += fmt::format("Video encoders ({}):\n", video.size());
    // Kept in a named string because lines_of returns views into it, which must not refer to a
    // temporary during the loop.
    const std::string table = table_text({"NAME", "DESCRIPTION"}, video);
    for (std::string_view line : lines_of(table)) {
      if (!line.empty()) out += "  " + std::string(line) + "\n";
    }
  }
  if (others > 0) out += fmt::format("{} audio and subtitle encoders more: rudivedava --json ffmpeg lists every encoder.\n", others);
  return out;
}

// Integers, integer registers and integer formulas: their bounds are whole.
constexpr std::uint32_t kIntegralKinds =
    genicam::kinds({genicam::NodeKind::integer, genicam::NodeKind::int_reg, genicam::NodeKind::masked_int_reg,
                    genicam::NodeKind::int_converter, genicam::NodeKind::int_swiss_knife});

std::string features_table(const session::FeaturesReply& result, const std::optional<std::string>& filter) {
  // An empty list has two meanings: with a filter no name matched, without one the camera offered
  // nothing.
  if (result.features.empty()) {
    return filter ? fmt::format("No feature name contains {}.\n", *filter)
                  : std::string("The camera lists no features.\n");
  }
  std::vector<std::vector<std::string>> rows;
  for (const genicam::FeatureInfo& f : result.features) {
    const bool integral = genicam::one_of(f.kind.node(), kIntegralKinds);
    const std::string unit = f.unit.value_or("");
    // Bounds arrive as doubles for every kind of feature. Whole kinds print without a fraction, so
    // 640.0 reads "640"; the others print as JSON writes the number. An absent bound stays absent
    // for the tests below.
    auto number = [&](const std::optional<double>& n) -> std::optional<std::string> {
      if (!n) return std::nullopt;
      return integral ? fmt::format("{:.0f}", *n) : json::dump(json::Value(*n));
    };
    std::string value;
    if (f.value && !f.value->is_null()) value = value_text(*f.value) + (unit.empty() ? "" : " " + unit);
    // An error follows the value in parentheses, or stands alone when there is no value; the dash
    // then marks a feature with neither.
    if (f.error) value += (value.empty() ? "(" : " (") + *f.error + ")";
    if (value.empty()) value = "-";
    std::string access = f.writable ? "read/write" : "read-only";
    if (f.is_command()) access = "command";
    std::string bounds;
    for (const auto& choice : f.choices) bounds += (bounds.empty() ? "" : ", ") + choice;
    // A range replaces the choices collected above, and needs both ends; with one end missing the
    // choices, if there are some, remain.
    if (auto low = number(f.min), high = number(f.max); low && high) {
      bounds = fmt::format("{} to {}{}", *low, *high, unit.empty() ? "" : " " + unit);
      // A step of one goes without saying. Both spellings are tested because whole kinds give "1"
      // while a dumped double may read "1.0".
      if (auto step = number(f.inc); step && *step != "1" && *step != "1.0") bounds += ", step " + *step;
    }
    rows.push_back({f.name, value, access, bounds});
  }
  return table_text({"FEATURE", "VALUE", "ACCESS", "BOUNDS"}, rows);
}

}  // namespace human

// The filter is taken from the command, not the reply, so cli.command must hold cmd::Features when
// this runs.
bool print_features(const Invocation& cli, const session::FeaturesReply& result) {
  write_stdout(human::features_table(result, cli.command->get<cmd::Features>()->filter));
  return true;
}

bool print_stream(const Invocation&, const session::StreamReply& result) {
  write_stdout(human::stream_text(result));
  return true;
}

bool print_auto(const Invocation&, const session::AutoReply& result) {
  write_stdout(human::auto_text(result, false, false));
  return true;
}

// `revert` is taken from the command, so cli.command must hold cmd::Manual.
bool print_manual(const Invocation& cli, const session::AutoReply& result) {
  write_stdout(human::auto_text(result, true, cli.command->get<cmd::Manual>()->revert));
  return true;
}

bool print_stop_forward(const Invocation&, const replies::StopForwardReply& result) {
  // The clock is read here and passed on, so the text function depends on its arguments alone for
  // the time.
  auto [text, warnings] = human::stop_forward_text(result, scheduling::now_ms());
  write_stdout(text);
  for (const auto& w : warnings) warn(w);
  return true;
}

bool print_memory_read(const Invocation&, const session::MemoryReadReply& result) {
  write_stdout(human::memory_read_text(result));
  return true;
}

bool print_memory_write(const Invocation&, const session::MemoryWriteReply& result) {
  write_stdout(human::memory_write_text(result));
  return true;
}

// The reply is still plain JSON here, so the subcommand that was typed decides whether it is read
// as the record of a memory read or of a write.
bool print_memory(const Invocation& cli, const json::Value& result) {
  return match::match(
      cli.command->get<cmd::Memory>()->command.value,
      [&](const MemoryCommand::Read&) { return reply_printer<session::ReadMemory, print_memory_read>(cli, result); },
      [&](const MemoryCommand::Write&) { return reply_printer<session::WriteMemory, print_memory_write>(cli, result); });
}

// The endpoints are written first and the three further keys are set on the same object, so
// scripts find everything at one level.
json::Value document_of(const SimulationReady& ready) {
  json::Value document = json::record_value(ready.endpoints, record_of(&ready.endpoints));
  document["ready"] = true;
  document["preset"] = ready.preset;
  document["pid"] = ready.pid;
  return document;
}

void print_presets(const simulation::PresetListing& listing) {
  write_stdout(human::presets_text(listing));
  next_step("Serve one with: rudivedava simulate run --preset NAME");
}

void print_simulation_ready(const SimulationReady& ready, const std::optional<std::string>& duration) {
  write_stdout(human::simulation_text(ready, duration));
  const simulation::server::Endpoints& served = ready.endpoints;
  // The RTSP address is tried first, then the GigE selector. A camera that offers neither gets no
  // suggestion, since there is nothing to put after --camera.
  std::optional<std::string> camera = served.rtsp;
  if (!camera && served.gige) camera = served.gige->selector;
  if (camera) next_step(fmt::format("Try: rudivedava --camera {} capture -o 'shot-{{seq}}.png'", hint::shell_quote(*camera)));
}

}  // namespace rudivedava::cli
