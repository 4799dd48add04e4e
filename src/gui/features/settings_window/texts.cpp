// The settings' texts that depend on state: the update status line, the
// keys card's summary, the sign-in rows' names and the footer note.
#include <fmt/format.h>

#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/settings_window/settings_window_view.hpp"
#include "logins/store/key.hpp"
#include "updates/report.hpp"

namespace rudivedava::gui::features::settings_window {

namespace {

// Strips only spaces, tabs and line ends. For "  Lab \n" the first kept index is 2 and the last is
// 4, so 4 - 2 + 1 = 3 characters remain: "Lab". A text with nothing else in it gives an empty
// string, which callers treat as no label.
std::string trimmed(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n");
  return std::string(t.substr(first, last - first + 1));
}

}  // namespace

// The order of the tests is the rule: an available release wins and merely carries the failure
// along, then any failure hides the remaining kinds, and only then do those count.
UpdateStatus update_status(const checks::Settings& settings, const std::optional<std::string>& latest_failure,
                           std::string_view running) {
  using K = checks::UpdateStatus::Kind;
  const auto& outcome = settings.last_outcome;
  const auto s = checks::status(outcome, running);
  // The stored outcome's own error counts as the latest attempt's failure.
  std::optional<std::string> failure = latest_failure;
  // The caller's failure takes precedence; the stored one is consulted only when there is none.
  if (!failure && outcome)
    if (auto f = outcome->failure()) failure = f->text();
  if (s.kind == K::Available) return {UpdateStatus::Kind::available, s.latest, failure};
  // Prefers the failure that belongs to this status and falls back on the one gathered above.
  if (s.kind == K::Failed) return {UpdateStatus::Kind::failed, {}, s.failure ? s.failure->text() : failure};
  if (failure) return {UpdateStatus::Kind::failed, {}, failure};
  switch (s.kind) {
    case K::Ahead: return {UpdateStatus::Kind::newer, s.latest, {}};
    case K::UpToDate: return {UpdateStatus::Kind::current, {}, {}};
    case K::Unknown:
      // An outcome without a release: the list has none yet.
      if (!outcome->latest) return {UpdateStatus::Kind::no_releases, {}, {}};
      return {UpdateStatus::Kind::no_outcome, {}, {}};
    default: return {UpdateStatus::Kind::no_outcome, {}, {}};
  }
}

// Policy and a running check are answered before the outcome is looked at. The available and
// failed lines come before the time, as neither mentions it.
std::string update_status_line(const UpdatesModel& m) {
  if (m.policy) return fmt::format("Update checks are turned off on this computer by {}.", *m.policy);
  if (m.checking) return "Checking…";
  const auto s = update_status(m.settings, m.latest_failure, checks::kRunningVersion);
  using K = UpdateStatus::Kind;
  if (s.kind == K::available) return fmt::format("{} is available.", s.latest);
  if (s.kind == K::failed) return fmt::format("Last check failed: {}.", s.failure.value_or("unknown error"));
  const auto when = relative_time_text(m.settings.last_checked, m.wall_now);
  // Without a time of the last check, the remaining sentences can't be formed.
  if (!when) return "Never checked.";
  switch (s.kind) {
    case K::no_releases: return fmt::format("Last checked {}. No releases are published yet.", *when);
    case K::newer:
      return fmt::format("Last checked {}. This build ({}) is newer than the latest release, {}.", *when,
                         checks::kRunningVersion, s.latest);
    default: return fmt::format("Last checked {}. {} is the latest version.", *when, checks::kRunningVersion);
  }
}

std::optional<std::string> keys_summary(const KeysModel& m) {
  if (m.open()) return std::nullopt;
  if (m.busy) return "Checking keys…";
  if (!m.status) return "Optional · shared with the assistant";
  std::string first = *m.status;
  // Keeps the first sentence only: "Key saved. Ready to use." becomes "Key saved". A lone "Key
  // saved." has no ". " to cut at, so the loop below removes its final dot.
  if (const auto cut = first.find(". "); cut != std::string::npos) first.resize(cut);
  while (!first.empty() && first.back() == '.') first.pop_back();
  return fmt::format("{} · {}", ai::display_text(m.provider), first);
}

// With the short form "cam-1", user "admin" and a recent label " Lab ", the title is "Lab" and the
// subtitle "cam-1 · Signed in as admin".
SignInRow name_sign_in(const std::string& key, const std::string& user, const std::vector<prefs::Recent>& recent,
                       const std::function<std::optional<std::string>(const std::string&)>& key_of) {
  SignInRow row;
  row.key = key;
  row.short_form = logins::short_form(key);
  for (const auto& r : recent) {
    const auto k = key_of(r.target);
    if (!k || *k != key) continue;
    const std::string label = trimmed(r.label);
    // A label equal to the short form would only repeat it in both lines.
    if (!label.empty() && label != row.short_form) {
      row.title = label;
      row.subtitle = fmt::format("{} · Signed in as {}", row.short_form, user);
      return row;
    }
    // Only the first matching entry counts; a later one with a better label isn't looked at.
    break;
  }
  row.title = row.short_form;
  row.subtitle = fmt::format("Signed in as {}", user);
  return row;
}

// The second sentence marks the exception: a typed key isn't stored until it is saved.
std::string footer_text(bool api_key_entry_open) {
  return api_key_entry_open ? "Preferences apply automatically. API keys require Save key."
                            : "Preferences apply automatically.";
}

}  // namespace rudivedava::gui::features::settings_window
