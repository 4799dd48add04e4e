/*
 * Turns session, camera, job and discovery results into terminal text. The functions in `summary`
 * and `human` build and return strings; the print functions pass such a string to write_stdout in
 * one piece and return true, or return false before writing anything when the result lacks the
 * part the text is about. Feature values arrive either as typed readings or as a JSON document,
 * and both end in the same line format, so the two sources look alike. Table headers and rows
 * repeat the same column widths in separate format strings, which have to change together. No
 * state is kept between calls; the jobs table is given the current time, while the status text
 * reads the clock itself.
 */
#include "cli/session_output.hpp"

#include <fmt/format.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "app/services.hpp"
#include "camera_profile/profile.hpp"
#include "cli/documents.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"
#include "cli/summary.hpp"
#include "hint/hint.hpp"
#include "media/url.hpp"
#include "network/network.hpp"
#include "scheduling/time.hpp"
#include "sys/text.hpp"

namespace rudivedava::cli {

namespace {

// A log stamp as local wall time: "14:02:11", or with its date when it is
// not from the same local day as `now_ms`.
std::string wall_time(const session::log::LogTimestamp& stamp, std::int64_t now_ms) {
  using namespace std::chrono;
  // The stamp's own UTC offset shifts both the stamp and `now_ms`, so "same day" is judged in the
  // zone the entry was logged in, not the zone of the reader. With an offset of 7200, an entry at
  // 22:30 UTC reads 00:30 and belongs to the next date; a `now_ms` of 23:00 UTC falls on that date
  // too, so the time is printed without it.
  const seconds shift(stamp.utc_offset_seconds);
  const auto local = sys_seconds(duration_cast<seconds>(milliseconds(stamp.unix_ms))) + shift;
  const auto today = floor<days>(sys_seconds(duration_cast<seconds>(milliseconds(now_ms))) + shift);
  const auto day = floor<days>(local);
  // floor rounds towards the past, so the difference lies between 0 and 24 hours even for times
  // before 1970, and hh_mm_ss gets no negative value.
  const hh_mm_ss<seconds> t(local - day);
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hours().count(), t.minutes().count(), t.seconds().count());
  if (day == today) return out;
  const year_month_day d(day);
  return fmt::format("{:04}-{:02}-{:02} ", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day())) +
         out;
}

// A camera's last error stays until another replaces it or the camera
// reconnects, so it is shown as the last one, with when it was logged and,
// for a failed request, which request it was: otherwise a mistyped feature
// from an hour ago reads like a fault of the camera now.
std::string last_error_line(const session::SessionSnapshot& result, const std::string& id, const std::string& error,
                            std::int64_t now_ms) {
  // Holds up to two notes in print order: the label of the failed request, then the time of the
  // log entry. Either may be absent, since the activity record and the log are searched
  // independently.
  std::vector<std::string> about;
  for (auto it = result.activity.rbegin(); it != result.activity.rend(); ++it) {
    // The three tests together tie the entry to this error: same camera, failed state and
    // identical detail text. Walking from the back with a break takes the newest match when the
    // same failure was recorded several times.
    if (it->camera != id || it->state != session::activity::ActivityState::failed || it->detail != error) continue;
    about.push_back(it->label);
    break;
  }
  // The log is searched by its exact message, camera id in brackets followed by the error. If that
  // prefix differs from what the log holds, nothing fails; the line merely loses its time.
  const std::string logged = "[" + id + "] " + error;
  for (auto it = result.logs.entries().rbegin(); it != result.logs.entries().rend(); ++it) {
    if (it->level != "error" || it->message != logged) continue;
    about.push_back(wall_time(it->timestamp, now_ms));
    break;
  }
  // With both notes the line reads "Last error (LABEL, 14:02:11): ERROR"; with neither, the
  // parentheses go as well.
  std::string joined;
  for (const auto& a : about) joined += (joined.empty() ? "" : ", ") + a;
  return fmt::format("  Last error{}: {}\n", joined.empty() ? "" : " (" + joined + ")", error);
}

// Writes a side message to standard error and swallows a failed write, so that a closed stream
// does not turn a command whose result is already printed into a failure.
void warn(std::string_view message) {
  try {
    write_stderr("rudivedava: " + std::string(message) + "\n");
  } catch (const std::exception&) {
    // Nobody is left to tell.
  }
}

// One feature of a listing: its name, its value and why it has none.
std::string feature_line(const std::string& name, const std::string& value, const std::optional<std::string>& error) {
  // The width of 34 is a minimum: a longer name is printed whole and pushes its value to the
  // right. A feature with an error but no value still gets its line, with the reason in
  // parentheses.
  return fmt::format("{:<34} {}{}\n", name, value, error ? "  (" + *error + ")" : "");
}

// A key's value whatever it is, null included; none only when the key is
// absent.
struct Kept {
  using Value = std::optional<json::Value>;
  // A JSON null becomes an optional that holds null, not an empty optional. features_text depends
  // on the difference: null goes through value_text, an absent key prints as blank.
  static Value read(const json::In& in) { return in.value(); }
  static void write(json::Writer& w, const Value& v) { json::Codec<Value>::write(w, v); }
  static json::Value value(const Value& v) { return json::Codec<Value>::value(v); }
};

// One entry of a feature list the command line prints (`get`, `set`): the
// feature, its value when the entry has one, and why it has none.
struct FeatureEntry {
  std::optional<std::string> name;
  std::optional<json::Value> value;
  std::optional<std::string> error;
};

// {"features": [...]}; entries that are no objects print as empty ones.
struct FeatureList {
  // The elements stay raw JSON here and are read one at a time with kEntry, which keeps an odd
  // element from spoiling the list around it. An empty optional means there was no usable list,
  // which print_feature_list tells apart from a list of length zero.
  std::optional<std::vector<json::Value>> features;
};

constexpr json::Field<FeatureEntry> kEntryFields[] = {
    json::field<&FeatureEntry::name, documents::Loose<std::string>>("name", json::Presence::defaulted),
    json::field<&FeatureEntry::value, Kept>("value", json::Presence::defaulted),
    json::field<&FeatureEntry::error, documents::Loose<std::string>>("error", json::Presence::defaulted),
};
constexpr json::Record<FeatureEntry> kEntry{"struct FeatureEntry", kEntryFields, json::Unknown::skip};

constexpr json::Field<FeatureList> kListFields[] = {
    json::field<&FeatureList::features, documents::Loose<std::vector<json::Value>>>("features",
                                                                                    json::Presence::defaulted),
};
constexpr json::Record<FeatureList> kList{"struct FeatureList", kListFields, json::Unknown::skip};

std::string camera_row(const session::CameraSnapshot& camera, const std::optional<std::string>& active) {
  // The first four widths match the header in status_text. Comparing the optional with a string is
  // false when it is empty, so no row is marked when the session has no active camera.
  return fmt::format("{:<28} {:<10} {:>8.1f} {:>10} {}{}\n", camera.info.id, camera.streaming ? "streaming" : "idle",
                     camera.fps, camera.frames, camera.forwarding.value_or(""),
                     active == camera.info.id ? " (session default)" : "");
}

}  // namespace

// The trailing space lets callers put the next option straight after the result, as connect_text
// does with "--camera".
std::string session_flag(std::string_view session) { return "--session " + hint::shell_quote(session) + " "; }

bool feature_name_matches(std::string_view filter, std::string_view name) {
  // Lower-casing is done to the name alone, so the caller must pass a lower-cased filter: "gain"
  // finds "GainAuto", but "Gain" finds nothing. An empty filter matches every name.
  return sys::ascii_lower(name).find(filter) != std::string::npos;
}

// ---- summaries ---------------------------------------------------------------

namespace summary {

std::string jobs(const std::vector<scheduling::CaptureJob>& list, const std::optional<std::string>& session,
                 std::uint64_t now_ms) {
  if (list.empty()) {
    const std::string quoted = session ? hint::shell_quote(*session) : std::string();
    // The session name is quoted once and used both in the sentence and in the suggested command,
    // which can then be pasted into a shell. The doubled braces are fmt escapes and print as
    // {seq}.
    return fmt::format("No capture jobs{}. Schedule one with: rudivedava {}--camera ID capture -n 10 --interval 1s -o 'frame-{{seq}}.png'\n",
                       session ? " in session " + quoted : "", session ? "--session " + quoted + " " : "");
  }
  std::string out = fmt::format("{:<5} {:<10} {:<10} {:<9} OUTPUT\n", "ID", "STATUS", "PROGRESS", "NEXT");
  bool active = false;
  for (const auto& job : list) {
    active = active || job.active();
    // A count of 0 means no fixed end, so three shots print as "3/∞", against "3/10" for a job of
    // ten.
    const std::string progress = fmt::format("{}/{}", job.captured, job.count > 0 ? std::to_string(job.count) : "∞");
    std::string next = "-";
    // `now_ms` is unsigned, so a shot that is already due must be caught before subtracting or the
    // wait would wrap to a huge number: next 5000 at now 7000 gives 0. Jobs that are no longer
    // active keep the "-".
    if (job.active()) next = due_in(job.next_at_ms > now_ms ? job.next_at_ms - now_ms : 0);
    // fmt pads by code points, so "∞" counts once as the columns do.
    out += fmt::format("{:<5} {:<10} {:<10} {:<9} {}\n", job.id, scheduling::status_word(job.status), progress, next,
                       job.output);
    // Six spaces put the error under the STATUS column: five for the ID and one separator.
    if (job.error) out += fmt::format("      Error: {}\n", *job.error);
  }
  // Both words mean the job runs; a person reads "pending" as not started.
  if (active) out += "pending and running jobs are active: pending waits for its next shot, running is taking one.\n";
  return out;
}

// Builds a list of pieces first and joins them afterwards, so a missing maker, serial or address
// leaves no doubled separator. The id and the address can be stream URLs and go through redact_url
// before they are shown.
std::string cameras(const camera::SourceFamilies& families, const types::CameraInfo& camera) {
  std::vector<std::string> pieces;
  pieces.push_back(media::redact_url(camera.id));
  // Trimming removes the joining space when vendor or model is empty; with both empty nothing
  // remains and the piece is dropped.
  if (std::string maker(sys::trim(camera.vendor + " " + camera.model)); !maker.empty()) pieces.push_back(maker);
  if (!camera.serial.empty()) pieces.push_back("serial " + camera.serial);
  pieces.push_back(human::transport_label(families, camera));
  if (camera.address && !camera.address->empty()) pieces.push_back(media::redact_url(*camera.address));
  pieces.emplace_back(camera_profile::kind_word(camera.profile.kind));
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i == 0 ? "" : " · ") + pieces[i];
  out += "\n";
  std::string capabilities;
  for (const auto c : camera.profile.capabilities) {
    capabilities += (capabilities.empty() ? "" : ", ") + std::string(camera_profile::capability_word(c));
  }
  if (!capabilities.empty()) out += "Capabilities: " + capabilities + "\n";
  return out;
}

}  // namespace summary

// ---- printers ----------------------------------------------------------------------

namespace human {

std::string status_text(const session::StatusReply& result, const std::optional<std::string>& session) {
  std::string out = fmt::format("Session {}\n", session ? *session : "temporary");
  out += fmt::format("{:<28} {:<10} {:>8} {:>10} OUTPUT\n", "CAMERA", "STATE", "FPS", "FRAMES");
  for (const auto& camera : result.cameras) {
    // A status asked for one camera skips the rows of the others, and with them their last errors.
    if (result.target_camera && camera.info.id != *result.target_camera) continue;
    out += camera_row(camera, result.active_camera);
    if (camera.last_error) {
      out += last_error_line(result, camera.info.id, *camera.last_error, static_cast<std::int64_t>(scheduling::now_ms()));
    }
  }
  // Tests the full camera list, not the rows printed, so the hint does not appear when a target
  // filter left the table without rows.
  if (result.cameras.empty()) out += "No cameras connected. Use rudivedava connect ID, or add --camera ID to capture/record commands.\n";
  out += "Use status --json for full state, jobs for captures, and history for undo/redo.\n";
  return out;
}

std::optional<std::string> connect_text(const session::ConnectReply& result,
                                        const std::optional<std::string>& session) {
  // The empty result makes print_connect return false without writing.
  if (!result.connected) return std::nullopt;
  const types::CameraInfo& connected = *result.connected;
  const std::string shown = media::redact_url(connected.id);
  // A serial that only repeats the id (a stream's address) says nothing new.
  const bool serial = !connected.serial.empty() && connected.serial != connected.id;
  std::string out = fmt::format("Connected {} ({}{}){}.\n", connected.model.empty() ? "camera" : connected.model, shown,
                                serial ? ", S/N " + connected.serial : "", session ? " in session " + *session : "");
  // Built once because the hint below uses it twice, through the positional {0}. The redacted id
  // is quoted here, so the suggested commands do not repeat what redact_url hides.
  const std::string target = (session ? session_flag(*session) : "") + "--camera " + hint::shell_quote(shown);
  out += fmt::format("Next: rudivedava {0} capture -o 'shot-{{seq}}.png'   (or start live acquisition: rudivedava {0} start)\n", target);
  return out;
}

std::string select_text(const session::SelectReply& result) {
  return fmt::format("CLI calls without --camera now use {}.\n",
                     result.active_camera ? media::redact_url(*result.active_camera) : "no camera");
}

std::string cancel_text(const replies::CancelReply& result) {
  return fmt::format("Cancelled capture job {}.\n", result.cancelled);
}

std::string features_text(const std::vector<session::FeatureReading>& readings) {
  std::string out;
  for (const auto& r : readings) out += feature_line(r.name, value_text(r.value), std::nullopt);
  return out;
}

std::string features_text(const json::Value& result) {
  std::string out;
  // value_or yields a vector of its own, which the range-for keeps alive for the whole loop.
  // Looping over the `features` member of the record directly would tie the loop to the lifetime
  // of what read returns. Without a list the loop does not run and the text is empty.
  for (const json::Value& item : documents::read(result, kList).features.value_or(std::vector<json::Value>{})) {
    const FeatureEntry f = documents::read(item, kEntry);
    out += feature_line(f.name.value_or(""), f.value ? value_text(*f.value) : "", f.error);
  }
  return out;
}

std::string info_text(const camera::SourceFamilies& families, const std::optional<types::CameraInfo>& camera,
                      const std::vector<genicam::FeatureInfo>& features) {
  std::string out = camera ? summary::cameras(families, *camera) : std::string();
  // A feature the camera gives no value for reads as null.
  for (const auto& f : features) out += feature_line(f.name, value_text(f.value.value_or(nullptr)), f.error);
  return out;
}

std::string undo_text(const session::ReplayReply& result, bool redo) {
  // When the reply carries no description the text falls back to "Undid change" or "Redid change".
  return fmt::format("{} {}\n", redo ? "Redid" : "Undid", (redo ? result.redone : result.undone).value_or("change"));
}

std::string history_text(const std::string& camera, const replies::CameraHistoryStatus& history) {
  return fmt::format("Camera {}\nUndo: {}\nRedo: {}\n", camera, history.undo.value_or("Nothing to undo"),
                     history.redo.value_or("Nothing to redo"));
}

std::string activity_text(const session::ActivityReply& result) {
  std::string out = fmt::format("Session activity · revision {}\n", result.revision);
  for (const auto& e : result.activity) {
    // An entry that belongs to a capture job shows the job's status instead of the activity's own
    // state. The state's word is found by using the enum value as an index, so the word table must
    // stay in enum order.
    const std::string_view status =
        e.job ? scheduling::status_word(e.job->status) : words_of(e.state).words[static_cast<std::size_t>(e.state)];
    out += fmt::format("#{} · {} · {} · {} · {}\n", e.id, e.actor.name, e.camera.value_or("session"), status, e.label);
    if (e.detail) {
      std::string_view rest = *e.detail;
      // Splits the detail into lines so that each gets the two-space indent. "a\r\nb\n" gives "
      // a" and "  b": the carriage return goes with its line feed, and the final line feed adds no
      // blank line because nothing remains after it. Without a further line feed, substr takes the
      // whole rest and the loop ends at the break.
      while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += fmt::format("  {}\n", line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
    }
  }
  return out;
}

std::vector<std::string> discovery(const camera::SourceFamilies& families, const std::vector<Device>& devices,
                                   SourceKind kind) {
  // The early return also guards front(), which is undefined on an empty vector.
  if (devices.empty()) return {};
  const Device& first = devices.front();
  if (kind == SourceKind::scanners) {
    return {fmt::format("Next: rudivedava --camera {} capture -o 'scan-{{seq}}.png'", hint::shell_quote(first.id))};
  }
  if (kind == SourceKind::onvif) {
    return {fmt::format("Next: rudivedava onvif resolve {} --username USER --password PASS",
                        hint::shell_quote(media::redact_url(first.id)))};
  }
  // A device whose family reports no capabilities is treated as having the default set, so it
  // needs no separate case in the searches below.
  const auto can = [&](const Device& d) { return capabilities_of(families, d).value_or(types::Capabilities{}); };
  // The suggestion prefers the first device that is neither simulated nor a screen capture. In a
  // list of simulator, screen and USB camera it names the third; if there is no such device, it
  // stays with the first.
  const Device* chosen = &first;
  for (const auto& d : devices) {
    if (!can(d).simulated && !is_screen_capture(d)) {
      chosen = &d;
      break;
    }
  }
  std::vector<std::string> lines{
      fmt::format("Next: rudivedava --camera {} capture -o 'shot-{{seq}}.png'   (or open the desktop app: rudivedava)",
                  hint::shell_quote(media::redact_url(chosen->id)))};
  if (kind == SourceKind::cameras) {
    bool vision = false;
    // Looks through the full list, since one machine vision camera anywhere in it is enough to
    // leave out the network advice.
    for (const auto& d : devices) vision = vision || can(d).machine_vision;
    if (!vision) lines.emplace_back("No GigE/USB3 Vision cameras answered; check the network with rudivedava network-scan or rudivedava doctor");
  }
  return lines;
}

}  // namespace human

bool print_undo(const Invocation&, const session::ReplayReply& result) {
  write_stdout(human::undo_text(result, false));
  return true;
}

bool print_redo(const Invocation&, const session::ReplayReply& result) {
  write_stdout(human::undo_text(result, true));
  return true;
}

bool print_activity(const Invocation&, const session::ActivityReply& result) {
  write_stdout(human::activity_text(result));
  return true;
}

bool print_status(const Invocation& cli, const session::StatusReply& result) {
  write_stdout(human::status_text(result, cli.session));
  return true;
}

bool print_jobs(const Invocation& cli, const replies::JobsReply& result) {
  // The clock is read here, at the moment of printing, and handed in, so every row's waiting time
  // counts from the same instant.
  write_stdout(summary::jobs(result.jobs, cli.session, scheduling::now_ms()));
  return true;
}

bool print_cancel(const Invocation&, const replies::CancelReply& result) {
  write_stdout(human::cancel_text(result));
  return true;
}

bool print_network_scan(const Invocation&, const session::NetworkScanReply& result) {
  // The report is collected in memory and goes out through write_stdout like other results.
  // Warnings follow on standard error, where they stay out of redirected output and a failed write
  // is ignored.
  std::ostringstream report;
  network::print_report(result.network_scan, report);
  write_stdout(report.str());
  for (const auto& w : result.network_scan.warnings) warn(w);
  return true;
}

// The text is fixed, so an empty reply prints the same as a filled one.
bool print_disconnect(const Invocation&, const std::optional<session::DisconnectReply>&) {
  write_stdout("Disconnected.\n");
  return true;
}

bool print_select(const Invocation&, const session::SelectReply& result) {
  write_stdout(human::select_text(result));
  return true;
}

bool print_connect(const Invocation& cli, const session::ConnectReply& result) {
  auto text = human::connect_text(result, cli.session);
  if (!text) return false;
  write_stdout(*text);
  return true;
}

bool print_feature_list(const Invocation&, const json::Value& result) {
  // Reads the document just to see whether it has a list; features_text then reads it again for
  // the lines. An empty list passes this test, prints no lines and still counts as printed.
  if (!documents::read(result, kList).features) return false;
  write_stdout(human::features_text(result));
  return true;
}

}  // namespace rudivedava::cli
