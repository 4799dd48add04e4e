/*
 * Turns an activity record into what its row shows: a look, a title, a fuller description and
 * whether the detail gets a line of its own. Title and description share frames_text for the state
 * and pass the label through hide_camera_secret, so a sign-in in a camera address is masked before
 * the text is put together. The functions keep no state and work from their arguments alone.
 */
#include "gui/features/activity_log/rows.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "gui/features/activity_log/activity_log.hpp"
#include "gui/format/format.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::activity_log {

namespace {

using session::activity::ActivityState;
using session::activity::SessionActivity;

// A fixed ASCII set, independent of the locale; bytes of multi-byte UTF-8 characters never match,
// so trimming and splitting cannot cut one apart.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_end(s);
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  return s;
}

// The views point into `s`, so its text must outlive the result. Blank text gives an empty list.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The byte length of the first `n` characters, or none when there are not
// more than n.
std::optional<std::size_t> cut_after(std::string_view s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a cut falls
    // only where a character starts.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == n) return i;
    ++chars;
  }
  return std::nullopt;
}

}  // namespace

// With a job, its status decides and the activity's state is not read; a status other than
// pending, running or failed looks done.
Look look_of(const SessionActivity& a) {
  if (a.job) {
    const auto& s = a.job->status;
    if (s == scheduling::JobStatus::pending) return Look::queued;
    if (s == scheduling::JobStatus::running) return Look::running;
    if (s == scheduling::JobStatus::failed) return Look::failed;
    return Look::done;
  }
  switch (a.state) {
    case ActivityState::queued: return Look::queued;
    case ActivityState::running: return Look::running;
    case ActivityState::succeeded: return Look::done;
    case ActivityState::failed: return Look::failed;
  }
  return Look::done;
}

// A name of 24 characters stays whole, while one of 25 keeps its first 24 and an ellipsis. The id
// is measured in bytes and keeps its end instead: one of 30 bytes shows an ellipsis and its last
// 8.
std::string ellipsize(const SessionActivity& a) {
  static constexpr std::size_t kShown = 24;
  std::string name = a.actor.name;
  if (const auto cut = cut_after(name, kShown)) name = name.substr(0, *cut) + "\u2026";
  std::string id = a.actor.id;
  if (id.size() > kShown) id = "\u2026" + id.substr(id.size() - 8);
  return fmt::format("{} [{}]", name, id);
}

std::string shown_camera(const std::string& camera, const std::optional<std::string>& known) {
  return known ? *known : format::redacted_url(camera);
}

std::string hide_camera_secret(std::string text, const std::optional<std::string>& camera) {
  if (camera && !camera->empty()) {
    // The record's own camera is replaced first, as an exact match. Each search resumes after the
    // inserted text, so the loop ends even if that text contains the address again.
    const std::string hidden = format::redacted_url(*camera);
    if (hidden != *camera)
      for (std::size_t at = text.find(*camera); at != std::string::npos; at = text.find(*camera, at + hidden.size()))
        text.replace(at, camera->size(), hidden);
  }
  // Any other address quoted with a sign-in in it ("rtsp://user:pw@host")
  // keeps its host only, whatever the password's length.
  static constexpr std::string_view kHidden = "[redacted]";
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    const std::size_t start = at + 3;
    const std::size_t end = std::min(text.find_first_of("/ \t\r\n?#", start), text.size());
    const std::size_t sign = text.rfind('@', end == 0 ? 0 : end - 1);
    if (sign == std::string::npos || sign < start || text.compare(start, kHidden.size(), kHidden) == 0) continue;
    text.replace(start, sign - start, kHidden);
  }
  return text;
}

std::string row_title(const SessionActivity& a, const std::string& camera_text, const Own& own) {
  std::string title = hide_camera_secret(a.label, a.camera);
  if (a.camera) {
    const auto w = words(a.label);
    if (!w.empty() && w.back() == *a.camera) {
      std::string_view rest = trim_end(a.label);
      rest.remove_suffix(w.back().size());
      title = fmt::format("{} \u00B7 {}", hide_camera_secret(std::string(trim(rest)), a.camera), camera_text);
    } else if (std::find(w.begin(), w.end(), std::string_view(*a.camera)) == w.end()) {
      title += " \u00B7 " + camera_text;
    }
  }
  // A plain success goes without a state; a job always shows its status and frames.
  if (a.job || a.state != ActivityState::succeeded) title += " \u00B7 " + frames_text(a);
  if (a.actor.kind == session::ActorKind::agent)
    return fmt::format("AI agent {} [{}] \u00B7 {}", a.actor.name, a.actor.id, title);
  // Agents are named in full, other people in short form, and for the ids `own` accepts the title
  // stands alone.
  if (!own.owns(a.actor.id)) return fmt::format("{} \u00B7 {}", ellipsize(a), title);
  return title;
}

std::string row_description(const SessionActivity& a) {
  const std::string who = fmt::format("{} [{}] \u00B7 {}", a.actor.name, a.actor.id,
                                      a.actor.kind == session::ActorKind::agent ? "AI agent" : "Human");
  return fmt::format("{} \u00B7 {}{} \u00B7 {}", who, frames_text(a),
                     a.camera ? " \u00B7 " + format::redacted_url(*a.camera) : std::string(),
                     hide_camera_secret(a.label, a.camera));
}

bool shows_detail(const SessionActivity& a) {
  if (!a.detail) return false;
  // A capture of a single file whose label already ends with that file's name would only repeat it
  // in the detail. If one of these conditions fails, the detail is shown.
  const bool same_file = a.operation == session::op_of<session::Capture> && a.file_count == 1 && a.files.size() == 1 &&
                         a.files.front() == *a.detail && a.label.ends_with(*a.detail);
  return !same_file;
}

}  // namespace rudivedava::gui::features::activity_log
