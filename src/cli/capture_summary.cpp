/*
 * Turns the results of captures, scheduled jobs, forwardings and a served session into the text
 * the command line prints. The functions in the summary namespace build strings, and the print
 * functions at the end read a JSON result, pick the matching summary and write it. A capture's
 * result is first probed for its shape, since a list of saved files and a scheduled job share one
 * entry point. A forwarding is reported either as started, with the command that stops it, or as
 * ended, with its length and warnings. Addresses of cameras and stream targets go through
 * redaction before they are shown.
 */
#include "cli/capture_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/invocation.hpp"
#include "cli/documents.hpp"
#include "cli/report.hpp"
#include "cli/summary.hpp"
#include "error/error.hpp"
#include "hint/hint.hpp"
#include "json/codecs.hpp"
#include "json/fields.hpp"
#include "media/url.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/replies.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli::summary {

namespace {

constexpr auto dflt = json::Presence::defaulted;
constexpr auto skip_empty = json::Omit::when_empty;

constexpr json::Field<StopRequest> kStopRequestFields[] = {
    json::field<&StopRequest::operation>("operation", dflt, skip_empty),
    json::field<&StopRequest::actor>("actor", dflt, skip_empty),
};
constexpr json::Record<StopRequest> kStopRequest{"struct StopRequest", kStopRequestFields, json::Unknown::skip};

constexpr json::Field<ForwardEnd> kForwardEndFields[] = {
    json::field<&ForwardEnd::by>("by", dflt, skip_empty),
    json::field<&ForwardEnd::forwarding>("forwarding", dflt),
    json::field<&ForwardEnd::stats>("stats", dflt, skip_empty),
    json::field<&ForwardEnd::request>("request", dflt, skip_empty),
};
constexpr json::Record<ForwardEnd> kForwardEnd{"struct ForwardEnd", kForwardEndFields, json::Unknown::skip};

// Only pid lacks the defaulted presence here, because the banner has no sensible text without a
// process id.
constexpr json::Field<ServeReady> kServeReadyFields[] = {
    json::field<&ServeReady::session>("session", dflt),
    json::field<&ServeReady::pid>("pid"),
    json::field<&ServeReady::ready>("ready", dflt),
    json::field<&ServeReady::remote_url>("remote_url", dflt, skip_empty),
};
constexpr json::Record<ServeReady> kServeReady{"struct ServeReady", kServeReadyFields, json::Unknown::skip};

}  // namespace

// The pointer argument is never read. Its type alone selects the overload, which gives code
// outside this unnamed namespace a way to reach the tables.
const json::Record<StopRequest>& record_of(const StopRequest*) { return kStopRequest; }
const json::Record<ServeReady>& record_of(const ServeReady*) { return kServeReady; }
const json::Record<ForwardEnd>& record_of(const ForwardEnd*) { return kForwardEnd; }

namespace {

namespace fs = std::filesystem;

// A target without a scheme, or with the scheme "file", counts as a recording and any other scheme
// as a stream. The comparison is case-sensitive.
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

// The result starts with a space and is empty without a camera, so callers can put it straight
// after the session name in a command line.
std::string camera_option(const std::optional<std::string>& shown) {
  return shown ? " --camera " + hint::shell_quote(*shown) : std::string();
}

std::string kind_of(const std::string& path) {
  const fs::path name = fs::path(path).filename();
  const std::string n = name.string();
  if (n.empty() || n == "." || n == "..") return "image";
  const std::size_t dot = n.rfind('.');
  // A dot in first place marks a hidden file, not an extension, so ".png" gives "image" while
  // "a.png" gives "PNG".
  if (dot == std::string::npos || dot == 0) return "image";
  std::string ext = n.substr(dot + 1);
  // Only ASCII letters change, so the outcome does not depend on the locale and the bytes of a
  // multi-byte character stay intact.
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (ext == "JPG") return "JPEG";
  return ext;
}

// Compares whole path components, so "/a/bc" is not inside "/a/b" as a plain prefix test would
// claim. The test is purely lexical: neither links nor ".." are resolved. An empty folder contains
// every path.
bool inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

// Needs at least one file, as it starts from the parent of the first. It climbs one level at a
// time until every file lies below: "/a/x/1.png" and "/a/y/2.png" start at "/a/x" and end at "/a".
fs::path common_folder(const std::vector<std::string>& files) {
  fs::path folder = fs::path(files.front()).parent_path();
  for (;;) {
    bool all = true;
    for (const auto& f : files) all = all && inside(f, folder);
    // The root is its own parent and a relative path shrinks to an empty one, so these two tests
    // end the loop when the files share no folder.
    if (all || folder == folder.parent_path() || folder.empty()) return folder;
    folder = folder.parent_path();
  }
}

std::string relative_to(const std::string& file, const fs::path& folder) {
  const fs::path path(file);
  if (!inside(path, folder)) return file;
  fs::path rest;
  auto f = path.begin();
  // Skips as many components as the folder has, which cannot run past the end because inside() has
  // just matched them all. "/a/x/1.png" below "/a" leaves "x/1.png".
  for (auto d = folder.begin(); d != folder.end(); ++d) ++f;
  for (; f != path.end(); ++f) rest /= *f;
  return rest.string();
}

}  // namespace

std::string capture(const scheduling::CaptureJob& job) {
  const bool cancelled = job.status == scheduling::JobStatus::cancelled;
  if (job.captured == 0) return cancelled ? "Cancelled before any frame was saved.\n" : "Saved 0 frames.\n";
  std::string out =
      fmt::format("{} {} of {} frames", cancelled ? "Cancelled after" : "Captured", job.captured, job.count);
  if (job.last_file) {
    const fs::path p(*job.last_file);
    const std::string name = p.filename().string();
    // A last file whose name is empty, "." or ".." says nothing by itself, so the full path is
    // printed in its place.
    const bool plain = !name.empty() && name != "." && name != "..";
    out += fmt::format(" → {}/ (last: {})", p.parent_path().string(), plain ? name : *job.last_file);
  }
  if (job.skipped > 0) out += fmt::format(" · {} skipped", job.skipped);
  if (job.retries > 0) out += fmt::format(" · {} retried", job.retries);
  out += "\n";
  if (job.error) out += fmt::format("Error: {}\n", *job.error);
  return out;
}

// A count of 0 stands for a job without a frame limit. The text ends with ready commands to watch
// and cancel the job, so session and camera are shell-quoted there, and the camera appears in its
// redacted form.
std::string schedule(const scheduling::CaptureJob& job, const std::optional<std::string>& camera,
                     std::string_view session) {
  const std::string frames = job.count == 0   ? "until cancelled"
                             : job.count == 1 ? "1 frame"
                                              : fmt::format("{} frames", job.count);
  const std::string quoted = hint::shell_quote(session);
  const std::optional<std::string> shown = shown_camera(camera);
  // Both commands name the camera: jobs lists the session default's alone.
  return fmt::format(
      "Scheduled job {}{}: {} every {} → {}\nWatch: rudivedava --session {}{} jobs   Cancel: rudivedava --session {}{} "
      "cancel {}\n",
      job.id, shown ? " on " + *shown : std::string(), frames, duration(job.interval_ms), job.output, quoted,
      camera_option(shown), quoted, camera_option(shown), job.id);
}

std::string saved_files(const replies::CaptureReply& result) {
  const std::vector<std::string>& files = result.files;
  std::vector<std::string> pieces;
  // A frame without a size has no picture size worth naming.
  if (!result.frames.empty() && result.frames.front().width != 0 && result.frames.front().height != 0) {
    const replies::CapturedFrame& first = result.frames.front();
    // The pixel format name may be empty, which would leave a space at the end; the loop below
    // strips it before the piece is joined with the others.
    std::string piece = fmt::format("{}×{} {}", first.width, first.height, first.pixel_format_name);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    pieces.push_back(std::move(piece));
  }
  // The total is shown only when the size of every file is known. The size in the reply is
  // preferred, and the disk is asked when the frame is missing or carries none. The first failure
  // ends the loop and drops the figure, since a partial sum would pass for the whole.
  std::uint64_t total = 0;
  bool sized = true;
  for (std::size_t i = 0; i < files.size() && sized; ++i) {
    std::optional<std::uint64_t> bytes;
    if (i < result.frames.size()) bytes = result.frames[i].file_bytes;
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
    // The kind is named only if all files share it. A mix of PNG and JPEG clears it, and the line
    // then says just "frames".
    std::string kind = kind_of(files.front());
    for (const auto& f : files)
      if (kind_of(f) != kind) kind.clear();
    const fs::path folder = common_folder(files);
    out = fmt::format("Saved {} {}frames{} → {}/\n", files.size(), kind.empty() ? "" : kind + " ", suffix, folder.string());
    auto line = [&](const std::string& f) { out += "  " + relative_to(f, folder) + "\n"; };
    // Up to 10 files are listed in full. Beyond that come the first three, a count and the last
    // one: 12 files print 3 names, "… 8 more" and the final name, which is why 4 is subtracted.
    if (files.size() <= 10) {
      for (const auto& f : files) line(f);
    } else {
      for (std::size_t i = 0; i < 3; ++i) line(files[i]);
      out += fmt::format("  … {} more\n", files.size() - 4);
      line(files.back());
    }
  }
  if (result.interrupted) out += fmt::format("Interrupted after {} of {} frames.\n", files.size(), result.count);
  if (result.destination) out += fmt::format("Destination: {}\n", *result.destination);
  if (!result.context.empty()) {
    std::string joined;
    for (const auto& [key, value] : result.context) {
      if (!joined.empty()) joined += " ";
      joined += key + "=" + value;
    }
    out += fmt::format("Tags: {}\n", joined);
  }
  // Retention works across every folder of the storage policy; each file it
  // deleted for this capture is named.
  if (!result.removed.empty()) {
    out += fmt::format("Storage retention removed {} older {} to make room:\n", result.removed.size(),
                       result.removed.size() == 1 ? "file" : "files");
    for (const auto& r : result.removed) out += "  " + r + "\n";
  }
  return out;
}

// Where a forwarding goes, as shown: the recording's file, else the target
// the session names, else the one asked for, without its password.
std::string shown_target(std::string_view target, const replies::ForwardReply* started) {
  if (started != nullptr && started->path) return *started->path;
  if (started != nullptr && !started->forwarding.empty()) return media::redact_url(started->forwarding);
  return media::redact_url(target);
}

// The session name is plain in the sentence but quoted in the command, which is meant to be pasted
// into a shell.
std::string forwarding(std::string_view target, const replies::ForwardReply& started, std::string_view session,
                       const std::optional<std::string>& camera) {
  return fmt::format("{} to {} in session {}. Stop it with: rudivedava --session {}{} stop-forward\n",
                     is_stream(target) ? "Streaming" : "Recording", shown_target(target, &started), session,
                     hint::shell_quote(session), camera_option(shown_camera(camera)));
}

// Returns the text for standard output and the warnings apart from it, so the caller can send them
// elsewhere. A null started is accepted and means no start reply is at hand.
std::pair<std::string, std::vector<std::string>> recording(std::string_view target,
                                                           const replies::ForwardReply* started,
                                                           const ForwardEnd& stopped, std::uint64_t now_ms) {
  const bool stream = is_stream(target);
  static const replies::ForwardingStats none;
  static const replies::RecordedFileStats no_file;
  const replies::ForwardingStats& s = stopped.stats ? *stopped.stats : none;
  const replies::RecordedFileStats& r = s.recording ? *s.recording : no_file;

  std::uint64_t elapsed = 0;
  // The recorded file's own start and end times win when both are present and in order, as they
  // measure the recording and not this command's wait.
  if (r.started_ms && r.ended_ms && *r.ended_ms >= *r.started_ms) {
    elapsed = *r.ended_ms - *r.started_ms;
  } else {
    const std::uint64_t start = started != nullptr ? started->since_ms : now_ms;
    const bool by_duration = stopped.by == "duration";
    const std::optional<std::uint64_t> until = started != nullptr ? started->until_ms : std::nullopt;
    // A forwarding ended by its duration is measured to its planned end, not to the moment of
    // printing. With a start at 1000, an end planned for 11000 and now at 11400 it shows 10.0 s,
    // not 10.4 s.
    const std::uint64_t end = by_duration && until ? *until : now_ms;
    // The times are unsigned, so a clock that moved backwards would wrap to a huge length without
    // this test. Without a start reply both ends are now_ms and the length is 0.
    elapsed = end >= start ? end - start : 0;
  }
  std::string out = fmt::format("{} {:.1f} s", stream ? "Streamed" : "Recorded", static_cast<double>(elapsed) / 1000.0);
  std::vector<std::string> warnings;
  if (s.written) {
    const auto dropped = s.dropped.value_or(0);
    const auto late = s.late.value_or(0);
    out += fmt::format(" · {} frames {} ({} dropped, {} late)", *s.written, stream ? "sent" : "written", dropped, late);
    if (dropped != 0 || late != 0) {
      warnings.push_back(fmt::format("{} frame(s) were dropped ({} because the encoder was still busy); lower --fps or the "
                                     "resolution, or try another --encoder",
                                     dropped, late));
    }
    if (s.stalled) warnings.push_back("the camera sent no new frame for 2 s or more");
  }
  // Stands outside the block above so that an error is reported even when no frame count arrived.
  if (s.error) warnings.push_back(*s.error);
  if (r.bytes) out += " · " + storage::human_bytes(*r.bytes);
  // The path in the final statistics is preferred to the one announced at the start.
  out += fmt::format(" → {}\n", r.path ? *r.path : shown_target(target, started));
  if (stopped.by == "request") {
    // Who ended it, as the session's activity recorded the stop.
    std::string by;
    if (const auto& request = stopped.request) {
      std::string command = request->operation.value_or("");
      // Operation names use underscores and commands use hyphens, so "stop_forward" from the actor
      // "ui" reads " by stop-forward from ui".
      std::replace(command.begin(), command.end(), '_', '-');
      const std::string actor = request->actor.value_or("");
      by = fmt::format(" by {}{}", command, actor.empty() ? std::string() : " from " + actor);
    }
    out += fmt::format("Stopped before its duration ended{}.\n", by);
  }
  return {std::move(out), std::move(warnings)};
}

std::string serve_banner(std::string_view name, const ServeReady& ready) {
  std::string out =
      fmt::format("Session {0} is ready (pid {1}). Try: rudivedava --session {0} discover\n", name, ready.pid);
  if (ready.remote_url) out += fmt::format("Browser: {}\n", *ready.remote_url);
  out += "Ctrl-C stops the session.\n";
  return out;
}

}  // namespace rudivedava::cli::summary

namespace rudivedava::cli {

namespace {

// Which reply a capture's result is: saved files list their paths, a
// scheduled capture holds its job. Each is then read as its own record.
template <bool (json::In::*Is)() const>
struct Holds {
  // Yields the outcome of a type test in place of the member's value, so probing a reply does not
  // decode its contents. The test is a template argument, which lets arrays and objects share this
  // codec.
  static bool read(const json::In& in) { return (in.*Is)(); }
  static void write(json::Writer& w, bool v) { w.boolean(v); }
  static json::Value value(bool v) { return json::Value(v); }
};
// Both flags stay false when a member is absent or of another type, and the result is then neither
// of the two known replies.
struct CaptureShape {
  bool files = false;
  bool job = false;
};
constexpr json::Field<CaptureShape> kCaptureShapeFields[] = {
    json::field<&CaptureShape::files, Holds<&json::In::is_array>>("files", json::Presence::defaulted),
    json::field<&CaptureShape::job, Holds<&json::In::is_object>>("job", json::Presence::defaulted),
};
constexpr json::Record<CaptureShape> kCaptureShape{"struct CaptureShape", kCaptureShapeFields, json::Unknown::skip};

}  // namespace

// Returns false without printing when the result has no file list or does not decode as a capture
// reply, so the caller can present it another way. Only the decoding is guarded: an error while
// writing still propagates.
bool print_saved_files(const json::Value& result) {
  if (!documents::read(result, kCaptureShape).files) return false;
  replies::CaptureReply saved;
  try {
    saved = json::read_value<replies::CaptureReply>(result);
  } catch (const Error&) {
    return false;
  }
  write_stdout(summary::saved_files(saved));
  return true;
}

// The file list is tested first and so decides when both members are present. Unlike
// print_saved_files, a reply that has the right shape but does not decode raises its error here.
// False means nothing was printed.
bool print_capture(const Invocation& cli, const json::Value& result) {
  const CaptureShape shape = documents::read(result, kCaptureShape);
  if (shape.files) {
    write_stdout(summary::saved_files(session::read_reply<session::Capture>(result)));
    return true;
  }
  if (!shape.job) return false;
  print_job(cli, session::read_reply<session::Schedule>(result).job);
  return true;
}

void print_job(const Invocation& cli, const scheduling::CaptureJob& job) {
  const bool complete = job.status == scheduling::JobStatus::complete;
  // The schedule text needs a session name for its watch and cancel commands, and those serve no
  // purpose once the job is complete. In the other cases the progress summary is printed.
  write_stdout(cli.session && !complete ? summary::schedule(job, cli.camera, *cli.session) : summary::capture(job));
}

namespace {

// A forward's reply as this command prints it: the session's reply, and how
// the forwarding ended when this command waited for that.
struct WatchedForward {
  // Empty when the command did not wait for the end, which makes print_forwarded report a
  // forwarding that has started.
  std::optional<summary::ForwardEnd> stopped;
};

constexpr json::Field<WatchedForward> kWatchedFields[] = {
    json::field<&WatchedForward::stopped>("stopped", json::Presence::defaulted, json::Omit::when_empty),
};
constexpr json::Record<WatchedForward> kWatched{"struct WatchedForward", kWatchedFields, json::Unknown::skip};

const json::Record<WatchedForward>& record_of(const WatchedForward*) { return kWatched; }

}  // namespace

bool print_forward(const Invocation& cli, const json::Value& result) {
  const replies::ForwardReply started = session::read_reply<session::Forward>(result);
  // The same JSON is read twice, first as the session's reply and then for the "stopped" member
  // that sits beside the reply's own fields.
  print_forwarded(cli, started, session::reply_as<WatchedForward>(session::Forward::traits.word, result).stopped);
  return true;
}

void print_forwarded(const Invocation& cli, const replies::ForwardReply& started,
                     const std::optional<summary::ForwardEnd>& stopped) {
  // The invocation must hold a forward command, as the pointer from get is used unchecked.
  const std::string& output = cli.command->get<cmd::Forward>()->output;
  if (!stopped) {
    return write_stdout(summary::forwarding(output, started, cli.session.value_or("temporary"), cli.camera));
  }
  auto [text, warnings] = summary::recording(output, &started, *stopped, scheduling::now_ms());
  write_stdout(text);
  for (const auto& w : warnings) {
    // A warning that cannot be written is dropped and the next one is still tried, because the
    // result is already out. A failure to write the result itself is not caught.
    try {
      write_stderr("rudivedava: " + w + "\n");
    } catch (const Error&) {
    }
  }
}

}  // namespace rudivedava::cli
