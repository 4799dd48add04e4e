#include "cli/capture_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/cli.hpp"
#include "cli/members.hpp"
#include "cli/report.hpp"
#include "cli/summary.hpp"
#include "error/error.hpp"
#include "hint/hint.hpp"
#include "inspect/inspect.hpp"
#include "media/url.hpp"
#include "scheduling/time.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli::summary {

namespace {

namespace fs = std::filesystem;

bool is_stream(std::string_view target) {
  const auto scheme = media::url_scheme(target);
  return scheme && *scheme != "file";
}

// "PNG", "JPEG" (for jpg and jpeg), other extensions upper-cased, "image"
// without one; a name ending in "." has the empty kind.
// A camera selector as printed: an address with a password in it shows
// "<redacted>" there, and the session still selects the camera by that id.
std::optional<std::string> shown_camera(const std::optional<std::string>& camera) {
  if (!camera) return std::nullopt;
  return media::redact_url(*camera);
}

std::string camera_option(const std::optional<std::string>& shown) {
  return shown ? " --camera " + hint::shell_quote(*shown) : std::string();
}

std::string kind_of(const std::string& path) {
  const fs::path name = fs::path(path).filename();
  const std::string n = name.string();
  if (n.empty() || n == "." || n == "..") return "image";
  const std::size_t dot = n.rfind('.');
  if (dot == std::string::npos || dot == 0) return "image";
  std::string ext = n.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (ext == "JPG") return "JPEG";
  return ext;
}

bool inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

fs::path common_folder(const std::vector<std::string>& files) {
  fs::path folder = fs::path(files.front()).parent_path();
  for (;;) {
    bool all = true;
    for (const auto& f : files) all = all && inside(f, folder);
    if (all || folder == folder.parent_path() || folder.empty()) return folder;
    folder = folder.parent_path();
  }
}

std::string relative_to(const std::string& file, const fs::path& folder) {
  const fs::path path(file);
  if (!inside(path, folder)) return file;
  fs::path rest;
  auto f = path.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d) ++f;
  for (; f != path.end(); ++f) rest /= *f;
  return rest.string();
}

}  // namespace

std::string capture(const json::Value& job) {
  const auto captured = members::count_of(job, "captured");
  const bool cancelled = members::text_of(job, "status") == std::optional<std::string>("cancelled");
  if (!captured || *captured == 0) return cancelled ? "Cancelled before any frame was saved.\n" : "Saved 0 frames.\n";
  std::string out =
      fmt::format("{} {} of {} frames", cancelled ? "Cancelled after" : "Captured", *captured, members::json_text_of(job, "count"));
  if (auto last = members::text_of(job, "last_file")) {
    const fs::path p(*last);
    const std::string name = p.filename().string();
    const bool plain = !name.empty() && name != "." && name != "..";
    out += fmt::format(" → {}/ (last: {})", p.parent_path().string(), plain ? name : *last);
  }
  if (auto skipped = members::count_of(job, "skipped"); skipped && *skipped > 0) out += fmt::format(" · {} skipped", *skipped);
  if (auto retries = members::count_of(job, "retries"); retries && *retries > 0) out += fmt::format(" · {} retried", *retries);
  out += "\n";
  if (auto error = members::text_of(job, "error")) out += fmt::format("Error: {}\n", *error);
  return out;
}

std::string schedule(const json::Value& job, const std::optional<std::string>& camera, std::string_view session) {
  const auto count = members::count_of(job, "count").value_or(0);
  const std::string frames = count == 0 ? "until cancelled" : count == 1 ? "1 frame" : fmt::format("{} frames", count);
  const std::string id = members::json_text_of(job, "id");
  const std::string quoted = hint::shell_quote(session);
  const std::optional<std::string> shown = shown_camera(camera);
  return fmt::format(
      "Scheduled job {}{}: {} every {} → {}\nWatch: rudivedava --session {} jobs   Cancel: rudivedava --session {}{} cancel {}\n",
      id, shown ? " on " + *shown : std::string(), frames, duration(members::count_of(job, "interval_ms").value_or(0)),
      members::text_of(job, "output").value_or(""), quoted, quoted, camera_option(shown), id);
}

std::string saved_files(const json::Value& result) {
  std::vector<std::string> files;
  if (const json::Value* list = members::member(result, "files"); list != nullptr && list->is_array()) {
    for (const auto& f : *list)
      if (f.is_string()) files.push_back(f.get<std::string>());
  }
  const json::Value* frames = members::member(result, "frames");
  const json::Value* first = frames != nullptr && frames->is_array() && !frames->empty() ? &frames->front() : nullptr;

  std::vector<std::string> pieces;
  if (first != nullptr) {
    const auto width = members::count_of(*first, "width");
    const auto height = members::count_of(*first, "height");
    if (width && height) {
      std::string label = members::text_of(*first, "pixel_format_name").value_or("");
      if (!members::text_of(*first, "pixel_format_name")) {
        if (auto code = members::count_of(*first, "pixel_format")) label = inspect::pixel_format_label(static_cast<std::uint32_t>(*code));
      }
      std::string piece = fmt::format("{}×{} {}", *width, *height, label);
      while (!piece.empty() && piece.back() == ' ') piece.pop_back();
      pieces.push_back(std::move(piece));
    }
  }
  std::uint64_t total = 0;
  bool sized = true;
  for (std::size_t i = 0; i < files.size() && sized; ++i) {
    std::optional<std::uint64_t> bytes;
    if (frames != nullptr && frames->is_array() && i < frames->size()) bytes = members::count_of((*frames)[i], "file_bytes");
    if (!bytes) {
      std::error_code ec;
      const auto size = fs::file_size(files[i], ec);
      if (ec) sized = false;
      else bytes = size;
    }
    if (bytes) total += *bytes;
  }
  if (sized && !files.empty()) pieces.push_back(storage::human_bytes(total));
  std::string suffix;
  for (const auto& p : pieces) suffix += " · " + p;

  std::string out;
  if (files.empty()) {
    out = "Saved no files.\n";
  } else if (files.size() == 1) {
    out = fmt::format("Saved {}{}\n", files.front(), suffix);
  } else {
    std::string kind = kind_of(files.front());
    for (const auto& f : files)
      if (kind_of(f) != kind) kind.clear();
    const fs::path folder = common_folder(files);
    out = fmt::format("Saved {} {}frames{} → {}/\n", files.size(), kind.empty() ? "" : kind + " ", suffix, folder.string());
    auto line = [&](const std::string& f) { out += "  " + relative_to(f, folder) + "\n"; };
    if (files.size() <= 10) {
      for (const auto& f : files) line(f);
    } else {
      for (std::size_t i = 0; i < 3; ++i) line(files[i]);
      out += fmt::format("  … {} more\n", files.size() - 4);
      line(files.back());
    }
  }
  if (const json::Value* stop = members::member(result, "interrupted"); stop != nullptr && stop->is_boolean() && stop->get<bool>()) {
    out += fmt::format("Interrupted after {} of {} frames.\n", files.size(), members::json_text_of(result, "count"));
  }
  if (auto destination = members::text_of(result, "destination")) out += fmt::format("Destination: {}\n", *destination);
  if (const json::Value* tags = members::member(result, "context"); tags != nullptr && tags->is_object() && !tags->empty()) {
    std::string joined;
    for (auto it = tags->begin(); it != tags->end(); ++it) {
      if (!joined.empty()) joined += " ";
      joined += it.key() + "=" + (it->is_string() ? it->get<std::string>() : std::string());
    }
    out += fmt::format("Tags: {}\n", joined);
  }
  // Retention works across every folder of the storage policy; each file it
  // deleted for this capture is named.
  if (const json::Value* removed = members::member(result, "removed"); removed != nullptr && removed->is_array() && !removed->empty()) {
    out += fmt::format("Storage retention removed {} older {} to make room:\n", removed->size(),
                       removed->size() == 1 ? "file" : "files");
    for (const auto& r : *removed)
      if (r.is_string()) out += "  " + r.get<std::string>() + "\n";
  }
  return out;
}

std::string forwarding(std::string_view target, const json::Value& result, std::string_view session,
                       const std::optional<std::string>& camera) {
  std::string shown;
  if (auto path = members::text_of(result, "path")) shown = *path;
  else if (auto f = members::text_of(result, "forwarding")) shown = media::redact_url(*f);
  else shown = media::redact_url(target);
  return fmt::format("{} to {} in session {}. Stop it with: rudivedava --session {}{} stop-forward\n",
                     is_stream(target) ? "Streaming" : "Recording", shown, session, hint::shell_quote(session),
                     camera_option(shown_camera(camera)));
}

std::pair<std::string, std::vector<std::string>> recording(std::string_view target, const json::Value& result,
                                                           std::uint64_t now_ms) {
  const bool stream = is_stream(target);
  static const json::Value none;
  const json::Value* stopped = members::member(result, "stopped");
  const json::Value* stats = stopped != nullptr ? members::member(*stopped, "stats") : nullptr;
  const json::Value* rec = stats != nullptr ? members::member(*stats, "recording") : nullptr;
  const json::Value& s = stats != nullptr ? *stats : none;
  const json::Value& r = rec != nullptr ? *rec : none;

  std::uint64_t elapsed = 0;
  const auto started = members::count_of(r, "started_ms");
  const auto ended = members::count_of(r, "ended_ms");
  if (started && ended && *ended >= *started) {
    elapsed = *ended - *started;
  } else {
    const std::uint64_t start = members::count_of(result, "since_ms").value_or(now_ms);
    const bool by_duration = stopped != nullptr && members::text_of(*stopped, "by") == std::optional<std::string>("duration");
    const auto until = members::count_of(result, "until_ms");
    const std::uint64_t end = by_duration && until ? *until : now_ms;
    elapsed = end >= start ? end - start : 0;
  }
  std::string out = fmt::format("{} {:.1f} s", stream ? "Streamed" : "Recorded", static_cast<double>(elapsed) / 1000.0);
  std::vector<std::string> warnings;
  if (auto written = members::count_of(s, "written")) {
    const auto dropped = members::count_of(s, "dropped").value_or(0);
    const auto late = members::count_of(s, "late").value_or(0);
    out += fmt::format(" · {} frames {} ({} dropped, {} late)", *written, stream ? "sent" : "written", dropped, late);
    if (dropped != 0 || late != 0) {
      warnings.push_back(fmt::format("{} frame(s) were dropped ({} because the encoder was still busy); lower --fps or the "
                                     "resolution, or try another --encoder",
                                     dropped, late));
    }
    if (const json::Value* stalled = members::member(s, "stalled"); stalled != nullptr && stalled->is_boolean() && stalled->get<bool>())
      warnings.push_back("the camera sent no new frame for 2 s or more");
  }
  if (auto error = members::text_of(s, "error")) warnings.push_back(*error);
  if (auto bytes = members::count_of(r, "bytes")) out += " · " + storage::human_bytes(*bytes);
  std::string shown;
  if (auto p = members::text_of(r, "path")) shown = *p;
  else if (auto p2 = members::text_of(result, "path")) shown = *p2;
  else if (auto f = members::text_of(result, "forwarding")) shown = media::redact_url(*f);
  else shown = media::redact_url(target);
  out += fmt::format(" → {}\n", shown);
  if (stopped != nullptr && members::text_of(*stopped, "by") == std::optional<std::string>("request")) {
    // Who ended it, as the session's activity recorded the stop.
    const json::Value* request = members::member(*stopped, "request");
    std::string by;
    if (request != nullptr) {
      std::string command = members::text_of(*request, "operation").value_or("");
      std::replace(command.begin(), command.end(), '_', '-');
      const std::string actor = members::text_of(*request, "actor").value_or("");
      by = fmt::format(" by {}{}", command, actor.empty() ? std::string() : " from " + actor);
    }
    out += fmt::format("Stopped before its duration ended{}.\n", by);
  }
  return {std::move(out), std::move(warnings)};
}

std::string serve_banner(std::string_view name, const json::Value& ready) {
  std::string out = fmt::format("Session {0} is ready (pid {1}). Try: rudivedava --session {0} discover\n", name,
                                members::json_text_of(ready, "pid"));
  if (auto url = members::text_of(ready, "remote_url")) out += fmt::format("Browser: {}\n", *url);
  out += "Ctrl-C stops the session.\n";
  return out;
}

}  // namespace rudivedava::cli::summary

namespace rudivedava::cli {

bool print_saved_files(const json::Value& result) {
  const json::Value* files = members::member(result, "files");
  if (files == nullptr || !files->is_array()) return false;
  write_stdout(summary::saved_files(result));
  return true;
}

bool print_serve(const Invocation& cli, const json::Value& result) {
  write_stdout(summary::serve_banner(cli.command->get<cmd::Serve>()->name, result));
  return true;
}

bool print_capture(const Invocation& cli, const json::Value& result) {
  if (print_saved_files(result)) return true;
  const json::Value* job = members::member(result, "job");
  if (job == nullptr || !job->is_object()) return false;
  const json::Value* status = members::member(*job, "status");
  const bool complete = status != nullptr && status->is_string() && status->get<std::string>() == "complete";
  write_stdout(cli.session && !complete ? summary::schedule(*job, cli.camera, *cli.session) : summary::capture(*job));
  return true;
}

bool print_forward(const Invocation& cli, const json::Value& result) {
  if (print_saved_files(result)) return true;
  const std::string& output = cli.command->get<cmd::Forward>()->output;
  const json::Value* stopped = members::member(result, "stopped");
  if (stopped == nullptr || !stopped->is_object()) {
    write_stdout(summary::forwarding(output, result, cli.session.value_or("temporary"), cli.camera));
    return true;
  }
  auto [text, warnings] = summary::recording(output, result, scheduling::now_ms());
  write_stdout(text);
  for (const auto& w : warnings) {
    try {
      write_stderr("rudivedava: " + w + "\n");
    } catch (const Error&) {
    }
  }
  return true;
}

}  // namespace rudivedava::cli
