/*
 * Turns the outcome of a finished job into the notice a window shows, or into nothing where it is
 * told elsewhere. describe_result is overloaded on the reply type: the json::Value form tries to
 * read a typed reply and passes it to the matching wording, and the Error form looks for a partial
 * capture before falling back to describe_failure. Failure texts pass through adapted before they
 * are split or parsed, so heading and detail come from scrubbed words. toast_fit and spoken serve
 * the finished notice: the room for its text and buttons, and what is read aloud.
 */
#include "gui/notice/results.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gui/format/format.hpp"
#include "gui/values/values.hpp"
#include "replies/capture.hpp"
#include "replies/forward.hpp"
#include "replies/setup.hpp"
#include "scrub/scrub.hpp"
#include "session_protocol/replies.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::notice {

namespace {

using jobs::Job;
using jobs::JobKind;

Notice info(std::string text) { return Notice{std::move(text), std::nullopt, {}, Level::info}; }

std::string joined(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

// The folder part of a path, when it has one.
std::optional<std::string> parent_of(std::string_view path) {
  // "/data/a.png" gives "/data", "/a.png" gives "/" and "a.png" gives nothing. The root needs its
  // own case because the cut at position 0 would leave an empty text.
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

Notice discovered(const session::DiscoverReply& r) {
  std::string text = r.devices.empty() ? std::string("No cameras found")
                                       : fmt::format("Found {}", format::plural(r.devices.size(), "camera", "cameras"));
  // Warnings alone decide the level; finding no camera is still plain information.
  if (r.warnings.empty()) return info(std::move(text));
  return Notice{fmt::format("{} · {}", text, format::plural(r.warnings.size(), "warning", "warnings")),
                joined(r.warnings),
                {},
                Level::warning};
}

// One camera can add several lines: its summary when the link is unreachable, limited or unstable,
// and one for each tuning warning. An unverified link adds no line by itself, so a scan with only
// such links still reads as complete, and the text points to the results.
Notice scanned(const rudivedava::network::NetworkScan& scan) {
  std::vector<std::string> lines;
  for (const auto& c : scan.cameras) {
    const auto& model = c.camera.model;
    if (c.health == rudivedava::network::Health::unreachable || c.health == rudivedava::network::Health::limited ||
        c.health == rudivedava::network::Health::unstable)
      lines.push_back(fmt::format("{}: {}", model, c.summary));
    if (c.tuning)
      for (const auto& w : c.tuning->warnings) lines.push_back(fmt::format("{}: {}", model, w));
  }
  if (lines.empty()) return info("Network scan complete · see connection results");
  return Notice{"Network scan complete · connections need attention", joined(lines), {}, Level::warning};
}

Notice captured(const replies::CaptureReply& r) {
  const auto& files = r.files;
  // A single file is named, with its full path as the detail.
  if (files.size() == 1)
    return Notice{fmt::format("Saved {}", file_name_or(files[0], files[0])), files[0], {}, Level::info};
  if (files.size() > 1) {
    // The folder is taken from the first file and stands for the whole set. Without a folder part
    // the notice tells the count alone.
    if (const auto folder = parent_of(files[0]))
      return Notice{fmt::format("Saved {} files to {}", format::thousands(files.size()), file_name_or(*folder, *folder)),
                    *folder, {}, Level::info};
    return info(fmt::format("Saved {} files", format::thousands(files.size())));
  }
  // No files were saved, so the reply's frame count is what can be told.
  return info(fmt::format("Captured {}", format::plural(r.count, "frame", "frames")));
}

std::string exported(const session::DatasetExportReply& r) {
  std::uint64_t rows = 0;
  // The tables are added up, so the notice tells one row count for the whole export.
  for (const auto& [_, n] : r.tables) rows += n;
  std::string text = fmt::format("Exported {}", format::plural(rows, "row", "rows"));
  if (r.media) text += fmt::format(" and {}", format::plural(r.media->copied, "image", "images"));
  // The empty fallback marks a path that names no file, such as "/", and the " to" part is then
  // left out.
  const std::string name = file_name_or(r.output, "");
  if (!name.empty()) text += fmt::format(" to {}", name);
  if (r.media && r.media->skipped > 0)
    text += fmt::format(" · {} missing or changed files skipped", r.media->skipped);
  return text;
}

// A reply without the feature's own name tells it by the one the job set.
std::string set_text(const Job& job, const session::SetReply& r) {
  const std::string words = format::split_words(r.name.empty() ? job.feature : r.name);
  // A null value means there is none to quote, so the text stops at "set".
  std::string text =
      r.value.is_null() ? fmt::format("{} set", words) : fmt::format("{} set to {}", words, value_text(r.value));
  if (r.left_auto) text += " · auto mode off";
  return text;
}

// Tells the applied changes and the auto exposure change in one line. When auto changed and
// nothing else was applied, the count is dropped so that the line does not open with zero changes;
// when auto did not change, the count is given even if it is zero. A missing count is taken as
// zero.
std::string restored(const replies::SetupReply& r) {
  const std::uint64_t applied = r.applied.value_or(0);
  std::string changes;
  if (r.auto_changed.value_or(false)) {
    changes = auto_change_text(r.auto_change);
    if (applied > 0) changes = fmt::format("{} · {}", format::plural(applied, "change", "changes"), changes);
  } else {
    changes = format::plural(applied, "change", "changes");
  }
  return fmt::format("Restored {}: {}", r.setup.empty() ? std::string("the setup") : r.setup, changes);
}

// A decimal count with an optional leading "+", nothing else.
std::optional<std::uint64_t> decimal_count(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Checked after the sign is removed, so a lone "+" is refused too.
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // An overflowing number sets ec and "12x" stops before the end; both give nothing rather than a
  // wrong count. A minus sign fails as well, because the target is unsigned.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// "saved N of M frames to PATH (…) before this failed…": the frames that
// were kept before the capture stopped.
std::optional<Notice> partial_capture(std::string_view text) {
  // Each search starts behind the marker found before it, so the parts must come in this order.
  // The added 6, 4, 11 and 2 are the lengths of "saved ", " of ", " frames to " and " (". One
  // missing marker means that the text is no partial capture.
  const auto saved = text.find("saved ");
  if (saved == std::string_view::npos) return std::nullopt;
  const auto of = text.find(" of ", saved + 6);
  if (of == std::string_view::npos) return std::nullopt;
  const auto frames = text.find(" frames to ", of + 4);
  if (frames == std::string_view::npos) return std::nullopt;
  const auto paren = text.find(" (", frames + 11);
  if (paren == std::string_view::npos) return std::nullopt;
  static constexpr std::string_view kBefore = ") before this failed";
  const auto before = text.find(kBefore, paren + 2);
  if (before == std::string_view::npos) return std::nullopt;
  // In "saved 3 of 10 frames to /data/run (…) before this failed" saved is 0, of is 7 and frames
  // is 13. One character from 6 gives "3", two from 11 give "10", and the path starts at 24.
  const auto n = decimal_count(text.substr(saved + 6, of - saved - 6));
  const auto m = decimal_count(text.substr(of + 4, frames - of - 4));
  if (!n || !m) return std::nullopt;
  // Only the text after the marker is searched for the reason, so a path that contains "timeout"
  // does not decide it. A full storage is named before a timeout when both appear.
  const std::string rest = sys::ascii_lower(text.substr(before + kBefore.size()));
  const std::string_view reason = rest.find("storage full") != std::string::npos ? "storage full"
                                  : rest.find("timeout") != std::string::npos    ? "frame timeout"
                                                                                 : "the rest failed";
  // The path goes into the detail, and the level is a warning because some frames were kept.
  return Notice{fmt::format("Saved {} of {} · {}", *n, *m, reason),
                std::string(text.substr(frames + 11, paren - frames - 11)), {}, Level::warning};
}

// A failure's text as a notice tells it. What it says may quote a camera's
// address with its sign-in or a secret the program holds: neither reaches
// a notice, its detail or what a screen reader hears of it.
std::string adapted(std::string_view full) { return format::window_words(scrub::scrubbed(full)); }

}  // namespace

// Gives the heading that describe_failure puts before the first line of the error. Forwarding and
// recording share their job kinds, so job.recording picks the words. The switch has no default; a
// value without a case gets the general text at the end.
std::string failure_title(const Job& job) {
  switch (job.kind) {
    case JobKind::discover: return "Discovery failed";
    case JobKind::network_scan: return "Network scan failed";
    case JobKind::connect: return "Could not connect";
    case JobKind::disconnect: return "Could not disconnect";
    case JobKind::start: return "Could not start the stream";
    case JobKind::stop: return "Could not stop the stream";
    case JobKind::capture: return std::string(kCaptureFailed);
    case JobKind::auto_control: return "Could not turn on auto mode";
    case JobKind::manual: return "Could not switch to manual";
    case JobKind::auto_balance: return "Could not update the auto balance";
    case JobKind::features: return "Could not read the features";
    case JobKind::schedule: return "Could not schedule the capture";
    case JobKind::jobs: return "Could not read the capture jobs";
    case JobKind::cancel_job: return "Could not cancel the capture job";
    case JobKind::forward: return job.recording ? "Could not start recording" : "Could not start forwarding";
    case JobKind::stop_forward: return job.recording ? "Could not stop recording" : "Could not stop forwarding";
    case JobKind::dataset_open: return "Could not open the dataset";
    case JobKind::dataset_close: return "Could not close the dataset";
    case JobKind::dataset_note: return "Could not add the note";
    case JobKind::dataset_export: return "Could not export the dataset";
    case JobKind::set: return fmt::format("Could not set {}", format::split_words(job.feature));
    case JobKind::set_many: return "Could not set the features";
    case JobKind::read_setup: return "Could not read the camera's settings";
    case JobKind::setup_diff: return "Could not compare the setup";
    case JobKind::apply_setup: return "Could not restore the setup";
    case JobKind::execute: return fmt::format("Could not execute {}", format::split_words(job.feature));
  }
  return "Could not finish the operation";
}

std::optional<Notice> describe_result(const Job&, const session::DiscoverReply& r) { return discovered(r); }

std::optional<Notice> describe_result(const Job&, const session::NetworkScanReply& r) {
  return scanned(r.network_scan);
}

std::optional<Notice> describe_result(const Job&, const session::ConnectReply& r) {
  // A reply that does not describe the camera still confirms the connection, without a model name.
  return info(r.connected ? fmt::format("Connected to {}", r.connected->model) : std::string("Connected"));
}

std::optional<Notice> describe_result(const Job& job, const session::SetReply& r) { return info(set_text(job, r)); }

std::optional<Notice> describe_result(const Job&, const session::FeaturesReply& r) {
  return info(fmt::format("Read {}", format::plural(r.features.size(), "feature", "features")));
}

std::optional<Notice> describe_result(const Job&, const replies::CaptureReply& r) { return captured(r); }

std::optional<Notice> describe_result(const Job&, const replies::ScheduleReply& r) {
  return info(fmt::format("Capture job {} scheduled", r.job.id));
}

std::optional<Notice> describe_result(const Job&, const replies::CancelReply& r) {
  return info(fmt::format("Capture job {} cancelled", r.cancelled));
}

// A reply that names no target says only that it started.
std::optional<Notice> describe_result(const Job& job, const replies::ForwardReply& r) {
  if (!r.forwarding.empty()) return info(recording_notice_text(source_display_text(r.forwarding)));
  return info(job.recording ? "Recording started" : "Forwarding started");
}

std::optional<Notice> describe_result(const Job& job, const replies::StopForwardReply&) {
  return info(job.recording ? "Recording stopped" : "Forwarding stopped");
}

// A comparison shows in the setup sheet; only a restore is told.
std::optional<Notice> describe_result(const Job& job, const replies::SetupReply& r) {
  if (job.kind != JobKind::apply_setup) return std::nullopt;
  return info(restored(r));
}

std::optional<Notice> describe_result(const Job&, const session::SetManyReply& r) {
  return info(fmt::format("Set {}", format::plural(r.values.size(), "feature", "features")));
}

std::optional<Notice> describe_result(const Job& job, const session::ExecuteReply& r) {
  // A command that starts or stops the stream is told by the stream.
  if (r.streaming.has_value()) return std::nullopt;
  // The name in the reply is preferred; the job's feature stands in when the reply has none.
  return info(fmt::format("{} executed", format::split_words(r.executed.value_or(job.feature))));
}

std::optional<Notice> describe_result(const Job& job, const session::AutoReply&) {
  // The reply's content is not read: the kind of job says what was switched. Other kinds give no
  // notice.
  switch (job.kind) {
    case JobKind::auto_control: return info("Auto mode on");
    case JobKind::manual: return info("Auto mode off");
    case JobKind::auto_balance: return info("Auto balance updated");
    default: return std::nullopt;
  }
}

// Handles replies that arrive as plain JSON. Where a typed reply exists it is tried first, and one
// that cannot be read gets a general text, so a job that succeeded is still told. Kinds without a
// case give no notice.
std::optional<Notice> describe_result(const Job& job, const json::Value& r) {
  switch (job.kind) {
    case JobKind::disconnect: return info("Disconnected");
    case JobKind::auto_control:
    case JobKind::manual:
    // An empty AutoReply is enough here, because that overload looks at the job alone.
    case JobKind::auto_balance: return describe_result(job, session::AutoReply{});
    case JobKind::dataset_open: return info("Dataset opened");
    case JobKind::dataset_close: return info("Dataset closed");
    case JobKind::dataset_note: return info("Note added");
    case JobKind::dataset_export: {
      const auto reply = session::reply_if<session::DatasetExportReply>(r);
      return info(reply ? exported(*reply) : std::string("Exported"));
    }
    case JobKind::set_many: {
      const auto reply = session::reply_if<session::SetManyReply>(r);
      // The typed form can count the features; the fallback can only say that they were set.
      return reply ? describe_result(job, *reply) : info("Features set");
    }
    case JobKind::execute: {
      const auto reply = session::reply_if<session::ExecuteReply>(r);
      // The empty reply names no command and no stream state, so the text falls back to the job's
      // feature name.
      return reply ? describe_result(job, *reply) : describe_result(job, session::ExecuteReply{});
    }
    default: return std::nullopt;
  }
}

std::optional<Notice> describe_result(const Job& job, const Error& error) {
  // A partial capture is known by its code: its words are read from the
  // link that carries it (the whole text once it crossed from another
  // process), so nothing said around it is taken for its numbers.
  if (job.kind == JobKind::capture) {
    const auto chain = error.chain();
    // Finds the first link that carries the code; links before it are outer context and are left
    // out of the text parsed below.
    const auto coded = std::find_if(chain.begin(), chain.end(),
                                    [](const Error::Link& l) { return l.has(replies::partial_capture_code); });
    if (coded != chain.end()) {
      std::vector<std::string_view> from;
      // The links from the coded one onward are joined, because the reason, such as a timeout, may
      // stand in a later link than the counts.
      for (auto it = coded; it != chain.end(); ++it) from.push_back(it->message);
      // Scrubbed before parsing, so the path that ends up in the detail is scrubbed as well. If
      // the words do not fit the pattern, the capture is told as an ordinary failure below.
      if (auto partial = partial_capture(adapted(fmt::format("{}", fmt::join(from, ": ")))))
        return partial;
    }
  }
  return describe_failure(job, error.text());
}

std::optional<Notice> describe_failure(const Job& job, std::string_view full) {
  // Failures of these two jobs give no notice at all.
  if (job.kind == JobKind::read_setup || job.kind == JobKind::setup_diff) return std::nullopt;
  std::string text = adapted(full);
  // With only the text at hand, its wording alone decides whether part of the capture was kept.
  // This must come before the heading is built, or kept frames would be told as a plain failure.
  if (job.kind == JobKind::capture)
    if (auto partial = partial_capture(text)) return partial;
  const std::string line = first_line(text);
  // The heading takes the first line, while the detail keeps the full text with that line
  // included. A failed restore goes through title, as its error may already say what was being
  // done.
  std::string heading = job.kind == JobKind::apply_setup ? title(line) : fmt::format("{}: {}", failure_title(job), line);
  return Notice{std::move(heading), std::move(text), {}, Level::error};
}

std::string title(std::string_view line) {
  // Such a line already names the operation, so a second heading would repeat it. The match is on
  // exact letter case.
  if (line.starts_with("Restoring setup ")) return std::string(line);
  return fmt::format("Could not restore the setup: {}", line);
}

std::string auto_change_text(const replies::SetupAutoChange& change) {
  // No saved value means that auto exposure ended up off, whatever the action says.
  if (!change.saved) return "auto exposure off";
  // A balance action changes the balance alone, so the text does not claim that auto was turned
  // on. A saved 0.5 reads "0.50".
  if (change.action == "balance") return fmt::format("auto exposure balance {:.2f}", *change.saved);
  return fmt::format("auto exposure on, balance {:.2f}", *change.saved);
}

std::string file_name_or(std::string_view path, std::string_view fallback) {
  // A trailing separator or "." names the folder before it; ".." and the
  // root name no file.
  for (;;) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    // "/data/run/./" loses its last slash, then "/.", and the loop goes round again to strip what
    // that uncovers; the result is "run". For "/." nothing is left, which leads to the fallback.
    if (path.size() > 1 && path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The root "/" keeps its one character through the loop and leaves an empty last part here.
  if (last.empty() || last == "." || last == "..") return std::string(fallback);
  return utf8::lossy(last);
}

std::string recording_notice_text(const SourceDisplayText& shown) {
  // A plain target is told as a recording; any other tag is told as forwarding.
  return fmt::format("{} to {}", shown.tag == SourceDisplayText::Tag::plain ? "Recording" : "Forwarding", shown.text);
}

// Takes the fixed parts off the width in turn. For an error at width 300 with the activity view
// closed, 300 - 19 - 56 - 23 leaves 202 for the text. An info notice of the same width keeps 281,
// as it has neither button.
ToastFit toast_fit(Level level, bool activity_open, float width) {
  ToastFit fit;
  fit.text_width = width - 19;
  // With the activity view already open, the details button is left out and its 56 go to the text.
  fit.details = level != Level::info && !activity_open;
  if (fit.details) fit.text_width -= 56;
  // A warning stays until read or dismissed: it offers Dismiss as an error does.
  fit.dismiss = level != Level::info;
  if (fit.dismiss) fit.text_width -= 23;
  // Tested after all the deductions: with both buttons, a width below 158 is narrow, while an info
  // notice becomes narrow below 79.
  fit.narrow = fit.text_width < 60;
  return fit;
}

// Joins text and detail for a screen reader without saying a line twice. With the text "Could not
// connect: timed out" and the detail "timed out\nTry again", the first detail line already ends
// the text, so only the line feed and "Try again" are added.
std::string spoken(const Notice& n) {
  if (!n.detail || n.detail->empty()) return n.text;
  const std::string line = first_line(*n.detail);
  if (n.text.ends_with(line)) {
    const auto feed = n.detail->find('\n');
    return n.text + (feed == std::string::npos ? std::string() : n.detail->substr(feed));
  }
  // The text does not end with the detail's first line, for example when the detail is a file path
  // or a list of warnings, so the whole detail follows.
  return fmt::format("{}\n{}", n.text, *n.detail);
}

}  // namespace rudivedava::gui::notice
