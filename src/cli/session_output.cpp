#include "cli/session_output.hpp"

#include <fmt/format.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "cli/members.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"
#include "cli/summary.hpp"
#include "hint/hint.hpp"
#include "media/url.hpp"
#include "network/network.hpp"
#include "scheduling/time.hpp"
#include "app/services.hpp"
#include "sys/text.hpp"

namespace rudivedava::cli {

namespace {

using members::count_of;
using members::flag_of;
using members::json_text_of;
using members::measure_of;
using members::member;
using members::object_of;
using members::text_of;
using members::text_or;

// A log stamp as local wall time: "14:02:11", or with its date when it is
// not from the same local day as `now_ms`.
std::string wall_time(const json::Value& stamp, std::int64_t now_ms) {
  const json::Value* ms = member(stamp, "unix_ms");
  const json::Value* offset = member(stamp, "utc_offset_seconds");
  if (ms == nullptr || !ms->is_number_integer()) return "";
  const std::int64_t shift = offset != nullptr && offset->is_number_integer() ? offset->get<std::int64_t>() : 0;
  using namespace std::chrono;
  const auto local = sys_seconds(duration_cast<seconds>(milliseconds(ms->get<std::int64_t>()))) + seconds(shift);
  const auto today = floor<days>(sys_seconds(duration_cast<seconds>(milliseconds(now_ms))) + seconds(shift));
  const auto day = floor<days>(local);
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
std::string last_error_line(const json::Value& result, const std::string& id, const std::string& error, std::int64_t now_ms) {
  std::vector<std::string> about;
  if (const json::Value* activity = member(result, "activity"); activity != nullptr && activity->is_array()) {
    for (auto it = activity->rbegin(); it != activity->rend(); ++it) {
      if (text_of(*it, "camera") != id || text_of(*it, "state") != "failed" || text_of(*it, "detail") != error) continue;
      if (auto label = text_of(*it, "label")) about.push_back(*label);
      break;
    }
  }
  if (const json::Value* logs = member(result, "logs"); logs != nullptr && logs->is_array()) {
    const std::string logged = "[" + id + "] " + error;
    for (auto it = logs->rbegin(); it != logs->rend(); ++it) {
      if (text_of(*it, "level") != "error" || text_of(*it, "message") != logged) continue;
      if (const json::Value* stamp = member(*it, "timestamp"); stamp != nullptr) {
        if (std::string when = wall_time(*stamp, now_ms); !when.empty()) about.push_back(std::move(when));
      }
      break;
    }
  }
  std::string joined;
  for (const auto& a : about) joined += (joined.empty() ? "" : ", ") + a;
  return fmt::format("  Last error{}: {}\n", joined.empty() ? "" : " (" + joined + ")", error);
}

void warn(std::string_view message) {
  try {
    write_stderr("rudivedava: " + std::string(message) + "\n");
  } catch (const std::exception&) {
    // Nobody is left to tell.
  }
}

std::string camera_row(const json::Value& camera, const json::Value& active) {
  const json::Value& info = object_of(camera, "info");
  const json::Value* id = member(info, "id");
  const bool is_default = id != nullptr && *id == active;
  return fmt::format("{:<28} {:<10} {:>8.1f} {:>10} {}{}\n", text_or(info, "id"), flag_of(camera, "streaming") ? "streaming" : "idle",
                     measure_of(camera, "fps").value_or(0.0), count_of(camera, "frames").value_or(0), text_or(camera, "forwarding"),
                     is_default ? " (session default)" : "");
}

}  // namespace

std::optional<std::string> status_or_state(const std::optional<std::string>& text, const json::Value& entry) {
  if (text) return text;
  return text_of(entry, "state");
}

std::string session_flag(std::string_view session) { return "--session " + hint::shell_quote(session) + " "; }

bool feature_name_matches(std::string_view filter, const json::Value& entry) {
  return sys::ascii_lower(text_or(entry, "name")).find(filter) != std::string::npos;
}

// ---- summaries ---------------------------------------------------------------

namespace summary {

std::string jobs(const std::vector<scheduling::CaptureJob>& list, const std::optional<std::string>& session,
                 std::uint64_t now_ms) {
  if (list.empty()) {
    const std::string quoted = session ? hint::shell_quote(*session) : std::string();
    return fmt::format("No capture jobs{}. Schedule one with: rudivedava {}--camera ID capture -n 10 --interval 1s -o 'frame-{{seq}}.png'\n",
                       session ? " in session " + quoted : "", session ? "--session " + quoted + " " : "");
  }
  std::string out = fmt::format("{:<5} {:<10} {:<10} {:<9} OUTPUT\n", "ID", "STATUS", "PROGRESS", "NEXT");
  bool active = false;
  for (const auto& job : list) {
    active = active || job.active();
    const std::string progress = fmt::format("{}/{}", job.captured, job.count > 0 ? std::to_string(job.count) : "∞");
    std::string next = "-";
    if (job.active()) next = due_in(job.next_at_ms > now_ms ? job.next_at_ms - now_ms : 0);
    // fmt pads by code points, so "∞" counts once as the columns do.
    out += fmt::format("{:<5} {:<10} {:<10} {:<9} {}\n", job.id, job.status, progress, next, job.output);
    if (job.error) out += fmt::format("      Error: {}\n", *job.error);
  }
  // Both words mean the job runs; a person reads "pending" as not started.
  if (active) out += "pending and running jobs are active: pending waits for its next shot, running is taking one.\n";
  return out;
}

std::string cameras(const camera::SourceFamilies& families, const json::Value& camera) {
  std::vector<std::string> pieces;
  pieces.push_back(media::redact_url(text_or(camera, "id")));
  if (std::string maker(sys::trim(text_or(camera, "vendor") + " " + text_or(camera, "model"))); !maker.empty()) pieces.push_back(maker);
  if (auto serial = text_of(camera, "serial"); serial && !serial->empty()) pieces.push_back("serial " + *serial);
  if (auto transport = text_of(camera, "transport"); transport && !transport->empty()) pieces.push_back(human::transport_label(families, camera));
  if (auto address = text_of(camera, "address"); address && !address->empty()) pieces.push_back(media::redact_url(*address));
  const json::Value& profile = object_of(camera, "profile");
  if (auto kind = text_of(profile, "kind")) pieces.push_back(*kind);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i == 0 ? "" : " · ") + pieces[i];
  out += "\n";
  std::string capabilities;
  if (const json::Value* list = member(profile, "capabilities"); list != nullptr && list->is_array()) {
    for (const auto& c : *list) {
      if (c.is_string()) capabilities += (capabilities.empty() ? "" : ", ") + c.get<std::string>();
    }
  }
  if (!capabilities.empty()) out += "Capabilities: " + capabilities + "\n";
  return out;
}

}  // namespace summary

// ---- printers ----------------------------------------------------------------------

namespace human {

std::string status_text(const json::Value& result, const std::optional<std::string>& session) {
  std::string out = fmt::format("Session {}\n", session ? *session : "temporary");
  const json::Value* cameras = member(result, "cameras");
  if (cameras == nullptr || !cameras->is_array()) {
    const json::Value& connected = object_of(result, "connected");
    if (auto id = text_of(connected, "id")) {
      out += fmt::format("Camera {}: {}, {:.1f} fps, {} frames\n", *id, flag_of(result, "streaming") ? "streaming" : "idle",
                         measure_of(result, "fps").value_or(0.0), count_of(result, "frames").value_or(0));
    }
  } else {
    out += fmt::format("{:<28} {:<10} {:>8} {:>10} OUTPUT\n", "CAMERA", "STATE", "FPS", "FRAMES");
    const auto target = text_of(result, "target_camera");
    const json::Value active = members::member_or_null(result, "active_camera");
    for (const auto& camera : *cameras) {
      if (target && text_of(object_of(camera, "info"), "id") != *target) continue;
      out += camera_row(camera, active);
      if (auto error = text_of(camera, "last_error")) {
        out += last_error_line(result, text_or(object_of(camera, "info"), "id"), *error,
                               static_cast<std::int64_t>(scheduling::now_ms()));
      }
    }
    if (cameras->empty()) out += "No cameras connected. Use rudivedava connect ID, or add --camera ID to capture/record commands.\n";
  }
  out += "Use status --json for full state, jobs for captures, and history for undo/redo.\n";
  return out;
}

std::optional<std::string> connect_text(const session::ConnectReply& result,
                                        const std::optional<std::string>& session) {
  if (!result.connected) return std::nullopt;
  const types::CameraInfo& connected = *result.connected;
  const std::string shown = media::redact_url(connected.id);
  // A serial that only repeats the id (a stream's address) says nothing new.
  const bool serial = !connected.serial.empty() && connected.serial != connected.id;
  std::string out = fmt::format("Connected {} ({}{}){}.\n", connected.model.empty() ? "camera" : connected.model, shown,
                                serial ? ", S/N " + connected.serial : "", session ? " in session " + *session : "");
  const std::string target = (session ? session_flag(*session) : "") + "--camera " + hint::shell_quote(shown);
  out += fmt::format("Next: rudivedava {0} capture -o 'shot-{{seq}}.png'   (or start live acquisition: rudivedava {0} start)\n", target);
  return out;
}

std::string select_text(const json::Value& result) {
  const auto active = text_of(result, "active_camera");
  return fmt::format("CLI calls without --camera now use {}.\n", active ? media::redact_url(*active) : "no camera");
}

std::string cancel_text(const replies::CancelReply& result) {
  return fmt::format("Cancelled capture job {}.\n", result.cancelled);
}

std::string features_text(const camera::SourceFamilies& families, const json::Value& result) {
  std::string out;
  if (const json::Value* camera = member(result, "camera"); camera != nullptr && camera->is_object()) {
    out += summary::cameras(families, *camera);
  }
  if (const json::Value* features = member(result, "features"); features != nullptr && features->is_array()) {
    for (const auto& f : *features) {
      const json::Value* value = member(f, "value");
      const auto error = text_of(f, "error");
      out += fmt::format("{:<34} {}{}\n", text_or(f, "name"), value != nullptr ? value_text(*value) : "", error ? "  (" + *error + ")" : "");
    }
  }
  return out;
}

std::string undo_text(const session::ReplayReply& result, bool redo) {
  return fmt::format("{} {}\n", redo ? "Redid" : "Undid", (redo ? result.redone : result.undone).value_or("change"));
}

std::string history_text(const json::Value& result) {
  const json::Value& history = object_of(result, "history");
  return fmt::format("Camera {}\nUndo: {}\nRedo: {}\n", text_or(result, "camera"), text_or(history, "undo", "Nothing to undo"),
                     text_or(history, "redo", "Nothing to redo"));
}

std::string activity_text(const json::Value& result) {
  std::string out = fmt::format("Session activity · revision {}\n", json_text_of(result, "revision"));
  const json::Value* entries = member(result, "activity");
  if (entries == nullptr || !entries->is_array()) return out;
  for (const auto& e : *entries) {
    const auto status = status_or_state(text_of(object_of(e, "job"), "status"), e);
    out += fmt::format("#{} · {} · {} · {} · {}\n", json_text_of(e, "id"), text_or(object_of(e, "actor"), "name", "Participant"),
                       text_or(e, "camera", "session"), status ? *status : "updated", text_or(e, "label"));
    if (auto detail = text_of(e, "detail")) {
      std::string_view rest = *detail;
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

std::vector<std::string> discovery(const camera::SourceFamilies& families, const json::Value& devices,
                                   SourceKind kind) {
  if (!devices.is_array() || devices.empty()) return {};
  const json::Value& first = devices.front();
  if (kind == SourceKind::scanners) {
    return {fmt::format("Next: rudivedava --camera {} capture -o 'scan-{{seq}}.png'", hint::shell_quote(text_or(first, "id")))};
  }
  if (kind == SourceKind::onvif) {
    return {fmt::format("Next: rudivedava onvif resolve {} --username USER --password PASS",
                        hint::shell_quote(media::redact_url(text_or(first, "endpoint"))))};
  }
  const auto can = [&](const json::Value& d) { return capabilities_of(families, d).value_or(types::Capabilities{}); };
  const json::Value* chosen = &first;
  for (const auto& d : devices) {
    if (!can(d).simulated && !is_screen_capture(d)) {
      chosen = &d;
      break;
    }
  }
  std::vector<std::string> lines{fmt::format("Next: rudivedava --camera {} capture -o 'shot-{{seq}}.png'   (or open the desktop app: rudivedava)",
                                             hint::shell_quote(media::redact_url(text_or(*chosen, "id"))))};
  if (kind == SourceKind::cameras) {
    bool vision = false;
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

bool print_history(const Invocation&, const json::Value& result) {
  write_stdout(human::history_text(result));
  return true;
}

bool print_activity(const Invocation&, const json::Value& result) {
  write_stdout(human::activity_text(result));
  return true;
}

bool print_status(const Invocation& cli, const json::Value& result) {
  write_stdout(human::status_text(result, cli.session));
  return true;
}

bool print_jobs(const Invocation& cli, const replies::JobsReply& result) {
  write_stdout(summary::jobs(result.jobs, cli.session, scheduling::now_ms()));
  return true;
}

bool print_cancel(const Invocation&, const replies::CancelReply& result) {
  write_stdout(human::cancel_text(result));
  return true;
}

bool print_network_scan(const Invocation&, const session::NetworkScanReply& result) {
  std::ostringstream report;
  network::print_report(result.network_scan, report);
  write_stdout(report.str());
  for (const auto& w : result.network_scan.warnings) warn(w);
  return true;
}

bool print_disconnect(const Invocation&, const json::Value&) {
  write_stdout("Disconnected.\n");
  return true;
}

bool print_select(const Invocation&, const json::Value& result) {
  write_stdout(human::select_text(result));
  return true;
}

bool print_connect(const Invocation& cli, const session::ConnectReply& result) {
  auto text = human::connect_text(result, cli.session);
  if (!text) return false;
  write_stdout(*text);
  return true;
}

bool print_feature_list(const Invocation& cli, const json::Value& result) {
  const json::Value* features = member(result, "features");
  if (features == nullptr || !features->is_array()) return false;
  write_stdout(human::features_text(cli.services.families(), result));
  return true;
}

}  // namespace rudivedava::cli
