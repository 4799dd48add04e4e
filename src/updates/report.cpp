#include "updates/report.hpp"

#include <fmt/format.h>

#include "statefile/statefile.hpp"

namespace rudivedava::updates {

namespace {

using SK = UpdateStatus::Kind;

std::string text_of(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool is_text(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string();
}
bool flag(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}
const json::Value& sub(const json::Value& obj, const char* key) {
  static const json::Value null_value = nullptr;
  if (!obj.is_object()) return null_value;
  auto it = obj.find(key);
  return it == obj.end() ? null_value : *it;
}

json::Value opt_value(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

std::filesystem::path state_dir() { return statefile::state_dir(); }

UpdateStatus status(const std::optional<Outcome>& outcome, std::string_view running) {
  if (!outcome) return {};
  UpdateStatus candidate{SK::Unknown, {}, {}};
  if (outcome->latest) {
    auto latest = Version::parse(*outcome->latest);
    auto current = Version::parse(running);
    if (latest && current) {
      if (*latest > *current && (latest->pre.empty() || !current->pre.empty())) {
        return {SK::Available, *outcome->latest, {}};
      }
      if (*latest < *current) {
        candidate = {SK::Ahead, *outcome->latest, {}};
      } else {
        candidate = {SK::UpToDate, {}, {}};
      }
    }
  }
  if (auto f = outcome->failure()) return {SK::Failed, {}, *f};
  return candidate;
}

std::optional<std::string> Settings::announce() const {
  UpdateStatus s = status(last_outcome, kRunningVersion);
  if (s.kind != SK::Available) return std::nullopt;
  if (skipped && *skipped == s.latest) return std::nullopt;
  return s.latest;
}

json::Value report(const Settings& settings, const std::optional<PolicySource>& policy) {
  json::Value r = json::Value::object();
  UpdateStatus s = status(settings.last_outcome, kRunningVersion);
  r["automatic"] = !policy && settings.automatic != false;
  r["compiled"] = true;
  r["last_checked"] = opt_value(settings.last_checked);
  r["last_error"] = settings.last_outcome ? opt_value(settings.last_outcome->error) : json::Value(nullptr);
  r["latest"] = settings.last_outcome ? opt_value(settings.last_outcome->latest) : json::Value(nullptr);
  if (!policy) {
    r["policy"] = nullptr;
  } else if (policy->kind == PolicySource::Kind::Environment) {
    r["policy"] = json::Value{{"source", "env"}};
  } else {
    r["policy"] = json::Value{{"path", policy->describe()}, {"source", "file"}};
  }
  r["skipped"] = opt_value(settings.skipped);
  if (!settings.last_outcome || (s.kind == SK::Failed && !settings.last_outcome->latest)) {
    r["update_available"] = nullptr;
  } else {
    r["update_available"] = s.kind == SK::Available;
  }
  return r;
}

namespace {

json::Value version_object(const Settings& settings, const std::optional<PolicySource>& policy) {
  json::Value v = json::Value::object();
  v["arch"] = std::string(kArchWord);
  v["os"] = std::string(kOsWord);
  v["update_check"] = report(settings, policy);
  v["version"] = std::string(kRunningVersion);
  return v;
}

}  // namespace

json::Value version_info(const std::filesystem::path& dir) { return version_object(Settings::load(dir), policy()); }

VersionInputs live_version_inputs() {
  VersionInputs in;
  in.dir = state_dir();
  in.policy = policy();
  in.url = manifest_url();
  in.now = std::chrono::system_clock::now();
  return in;
}

json::Value version_command(Lookup lookup) {
  if (lookup == Lookup::local) return version_info(state_dir());
  return version_command_with(Lookup::check, live_version_inputs());
}

json::Value version_command_with(Lookup lookup, const VersionInputs& in) {
  if (lookup == Lookup::local) return version_object(Settings::load(in.dir), in.policy);
  if (in.policy) throw UpdateError::policy(*in.policy).into_error();
  if (!in.url) throw in.url.error().into_error();
  auto fetcher = in.fetcher();
  if (!fetcher) throw fetcher.error().into_error();
  auto checked = check_with(**fetcher, in.dir, in.url, in.policy, in.now);
  if (!checked) throw checked.error().into_error();
  const auto& [outcome, settings] = *checked;
  UpdateStatus s = status(outcome, kRunningVersion);
  json::Value v = version_object(Settings::load(in.dir), in.policy);
  v["checked_at"] = rfc3339(in.now);
  v["latest"] = opt_value(outcome.latest);
  v["release"] = outcome.release_json();
  v["skipped"] = settings.skipped && outcome.latest && *settings.skipped == *outcome.latest;
  v["update_available"] = s.kind == SK::Available;
  return v;
}

namespace {

// The text of a stored failure code; an HTTP error without its status is
// named without one.
std::string failure_text(const std::string& code) {
  Outcome stored;
  stored.error = code;
  const auto failure = stored.failure();
  if (!failure) return "no release found";
  if (failure->kind() == UpdateError::Kind::http_status && failure->status() == 0)
    return "The release list server returned an error";
  return failure->text();
}

}  // namespace

std::string human(const json::Value& result) {
  const json::Value empty = json::Value::object();
  const json::Value& r = result.is_object() ? result : empty;
  std::string out = fmt::format("rudivedava {} ({} {})\n", text_of(r, "version"), text_of(r, "os"), text_of(r, "arch"));
  if (r.contains("checked_at")) {
    if (!is_text(r, "latest")) return out + "No releases are published yet.\n";
    std::string latest = text_of(r, "latest");
    if (flag(r, "update_available")) {
      out += fmt::format("Rudivedava {} is available{}.\n", latest, flag(r, "skipped") ? " (skipped in the desktop app)" : "");
      const json::Value& release = sub(r, "release");
      const json::Value& highlights = sub(release, "highlights");
      if (highlights.is_array()) {
        for (const auto& h : highlights) out += fmt::format("  - {}\n", h.is_string() ? h.get<std::string>() : "");
      }
      const json::Value& download = sub(release, "download");
      if (download.is_object()) {
        out += fmt::format("Download: {}\nSHA-256:  {}\n", text_of(download, "url"), text_of(download, "sha256"));
      } else {
        out += fmt::format("Download: {}\n", kDownloadsPage);
      }
      if (release.is_object() && is_text(release, "url")) out += fmt::format("Release notes: {}\n", text_of(release, "url"));
      return out;
    }
    Outcome only;
    only.latest = latest;
    if (status(only, text_of(r, "version")).kind == SK::Ahead) {
      out += fmt::format("This build ({}) is newer than the latest release, {}.\n", text_of(r, "version"), latest);
    } else {
      out += fmt::format("This is the latest version (latest release: {}).\n", latest);
    }
    return out;
  }
  const json::Value& uc = sub(r, "update_check");
  const json::Value& policy = sub(uc, "policy");
  if (!policy.is_null()) {
    out += fmt::format("Update checks: off on this computer ({}).\n",
                       is_text(policy, "path") ? text_of(policy, "path") : std::string("RUDIVEDAVA_UPDATE_CHECK"));
  } else if (uc.is_object() && flag(uc, "compiled")) {
    out += flag(uc, "automatic")
               ? "Update checks: once a day in the desktop app. Turn off in Settings › Updates.\n"
               : "Update checks: off. Turn on in Settings › Updates, or run rudivedava version --check.\n";
  } else {
    out += "Update checks: not in this build.\n";
  }
  if (uc.is_object() && is_text(uc, "last_checked")) {
    std::string summary = "no release found";
    // A check that failed before it found a release says why, as the
    // desktop app does: it did not find that none is published.
    if (is_text(uc, "last_error")) summary = failure_text(text_of(uc, "last_error"));
    if (is_text(uc, "latest")) {
      summary = flag(uc, "update_available") ? text_of(uc, "latest") + " is available"
                                             : "latest release " + text_of(uc, "latest");
    }
    out += fmt::format("Last check: {}{} ({})\n", text_of(uc, "last_checked"),
                       is_text(uc, "last_error") ? ", which failed" : "", summary);
  } else {
    out += "Last check: never\n";
  }
  return out;
}

json::Value schema_contract() {
  json::Value c = json::Value::object();
  c["automatic"] = "desktop app only: at most once a day, on unless turned off in Settings › Updates; never from the CLI or serve";
  c["environment"] = {
      {"RUDIVEDAVA_UPDATE_CHECK", "off (also 0, false, never) disables automatic and requested checks; other values are ignored"},
      {"RUDIVEDAVA_UPDATE_URL", "an https:// mirror of releases.json, or http:// on loopback"},
  };
  c["exit_codes"] = {
      {"1", "unreadable or redirected release list"},
      {"2", "invalid RUDIVEDAVA_UPDATE_URL"},
      {"3", "offline, unreachable or HTTP error"},
      {"4", "timeout"},
      {"5", "turned off by policy or not in this build"},
  };
  c["manifest"] = std::string(kManifestUrl);
  c["manual"] = "rudivedava version --check";
  c["policy_file"] = {
      {"content", {{"update_check", "off"}}},
      {"path", json::Value::array({"/etc/rudivedava/policy.json (Linux)"})},
  };
  c["request"] =
      "GET with Accept: application/json and User-Agent: rudivedava; no cookies, query string, identifiers or version; "
      "redirects are not followed; at most 256 KiB";
  c["state"] = "updates.json in the state directory: automatic, skipped, last_checked, last_outcome";
  return c;
}

std::vector<DoctorNote> doctor_notes_for(const Settings& settings, const std::optional<std::string>& unrecognized) {
  std::vector<DoctorNote> notes;
  if (auto v = settings.announce()) {
    notes.push_back({fmt::format("Rudivedava {} is available (this is {})", *v, kRunningVersion),
                     fmt::format("Download it from {}", kDownloadsPage)});
  }
  if (unrecognized) {
    notes.push_back({fmt::format("RUDIVEDAVA_UPDATE_CHECK={} is not a recognized value and is ignored", *unrecognized),
                     "Set RUDIVEDAVA_UPDATE_CHECK=off to turn update checks off, or unset it"});
  }
  return notes;
}

std::vector<DoctorNote> doctor_notes() { return doctor_notes_for(Settings::load(state_dir()), unrecognized_env()); }

}  // namespace rudivedava::updates
