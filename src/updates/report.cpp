/*
 * Compares a stored or freshly fetched outcome with the running version and gives the answer as
 * records, terminal text and doctor notes. status() makes the comparison; announce(),
 * update_check(), version_command_with() and the text forms build on it. A local lookup only loads
 * the settings, while a check fetches first and then loads them again, so that the embedded
 * update_check describes the file as it stands after the check. The field tables bind struct
 * members to their JSON names.
 */
#include "updates/report.hpp"

#include <fmt/format.h>

#include "json/fields.hpp"
#include "statefile/statefile.hpp"

namespace rudivedava::updates {

namespace {

using SK = UpdateStatus::Kind;

// Every member is written, null when absent; a policy's path only when it
// is a file.
constexpr json::Field<CheckPolicy> kCheckPolicyFields[] = {
    json::field<&CheckPolicy::path>("path", json::Presence::optional, json::Omit::when_empty),
    json::field<&CheckPolicy::source>("source"),
};
constexpr json::Record<CheckPolicy> kCheckPolicy{"struct CheckPolicy", kCheckPolicyFields};

constexpr json::Field<UpdateCheck> kUpdateCheckFields[] = {
    json::field<&UpdateCheck::automatic>("automatic"),
    json::field<&UpdateCheck::compiled>("compiled"),
    json::field<&UpdateCheck::last_checked>("last_checked"),
    json::field<&UpdateCheck::last_error>("last_error"),
    json::field<&UpdateCheck::latest>("latest"),
    json::field<&UpdateCheck::policy>("policy"),
    json::field<&UpdateCheck::skipped>("skipped"),
    json::field<&UpdateCheck::update_available>("update_available"),
};
constexpr json::Record<UpdateCheck> kUpdateCheck{"struct UpdateCheck", kUpdateCheckFields};

constexpr json::Field<VersionInfo> kVersionInfoFields[] = {
    json::field<&VersionInfo::arch>("arch"),
    json::field<&VersionInfo::os>("os"),
    json::field<&VersionInfo::update_check>("update_check"),
    json::field<&VersionInfo::version>("version"),
};
constexpr json::Record<VersionInfo> kVersionInfo{"struct VersionInfo", kVersionInfoFields};

constexpr json::Field<VersionChecked> kVersionCheckedFields[] = {
    json::field<&VersionChecked::arch>("arch"),
    json::field<&VersionChecked::checked_at>("checked_at"),
    json::field<&VersionChecked::latest>("latest"),
    json::field<&VersionChecked::os>("os"),
    json::field<&VersionChecked::release>("release"),
    json::field<&VersionChecked::skipped>("skipped"),
    json::field<&VersionChecked::update_available>("update_available"),
    json::field<&VersionChecked::update_check>("update_check"),
    json::field<&VersionChecked::version>("version"),
};
constexpr json::Record<VersionChecked> kVersionChecked{"struct VersionChecked", kVersionCheckedFields};

}  // namespace

// The pointer only selects the overload and is not read, so a null pointer of the right type is
// enough. The returned reference is to a constant with static lifetime.
const json::Record<CheckPolicy>& record_of(const CheckPolicy*) { return kCheckPolicy; }
const json::Record<UpdateCheck>& record_of(const UpdateCheck*) { return kUpdateCheck; }
const json::Record<VersionInfo>& record_of(const VersionInfo*) { return kVersionInfo; }
const json::Record<VersionChecked>& record_of(const VersionChecked*) { return kVersionChecked; }

std::filesystem::path state_dir() { return statefile::state_dir(); }

// An available release wins over a stored failure, and the failure in turn wins over Ahead,
// UpToDate and Unknown. No outcome at all gives the default kind, NeverChecked.
UpdateStatus status(const std::optional<Outcome>& outcome, std::string_view running) {
  if (!outcome) return {};
  // Unknown remains when the outcome names no release or when either version string does not
  // parse.
  UpdateStatus candidate{SK::Unknown, {}, {}};
  if (outcome->latest) {
    auto latest = Version::parse(*outcome->latest);
    auto current = Version::parse(running);
    if (latest && current) {
      // A pre-release is offered only to a build that is itself a pre-release: 1.3.0-rc.1 is not
      // offered to 1.2.0, but it is to 1.2.0-rc.1. Returning here, before the failure test, keeps
      // a release found earlier available after a later check has failed.
      if (*latest > *current && (latest->pre.empty() || !current->pre.empty())) {
        return {SK::Available, *outcome->latest, {}};
      }
      if (*latest < *current) {
        candidate = {SK::Ahead, *outcome->latest, {}};
      } else {
        // Covers equal versions and also a newer pre-release that a stable build is not offered,
        // so UpToDate does not imply that the two versions match.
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
  // The skip is an exact string match, so skipping 1.3.0 silences that release only and 1.4.0 is
  // announced again.
  if (skipped && *skipped == s.latest) return std::nullopt;
  return s.latest;
}

UpdateCheck update_check(const Settings& settings, const std::optional<PolicySource>& policy) {
  UpdateCheck r;
  UpdateStatus s = status(settings.last_outcome, kRunningVersion);
  // An unset `automatic` also compares unequal to false, so checks are on by default and only a
  // stored false or a policy turns them off.
  r.automatic = !policy && settings.automatic != false;
  r.last_checked = settings.last_checked;
  if (settings.last_outcome) {
    r.last_error = settings.last_outcome->error;
    r.latest = settings.last_outcome->latest;
  }
  if (policy && policy->kind == PolicySource::Kind::Environment) {
    // The path stays null for the environment; the field table then leaves it out of the JSON, and
    // the text form prints the variable name in its place.
    r.policy = CheckPolicy{std::nullopt, "env"};
  } else if (policy) {
    r.policy = CheckPolicy{policy->describe(), "file"};
  }
  r.skipped = settings.skipped;
  // update_available stays null when there was no check, or when the last one failed with no
  // release known. A failure after an earlier success still gives a value: with 1.4.0 stored,
  // 1.3.0 running and the error "timeout", it is true.
  if (settings.last_outcome && !(s.kind == SK::Failed && !settings.last_outcome->latest)) {
    r.update_available = s.kind == SK::Available;
  }
  return r;
}

json::Value report(const Settings& settings, const std::optional<PolicySource>& policy) {
  const UpdateCheck check = update_check(settings, policy);
  return json::record_value(check, kUpdateCheck);
}

namespace {

VersionInfo version_object(const Settings& settings, const std::optional<PolicySource>& policy) {
  return VersionInfo{std::string(kArchWord), std::string(kOsWord), update_check(settings, policy),
                     std::string(kRunningVersion)};
}

}  // namespace

VersionInfo version_info(const std::filesystem::path& dir) { return version_object(Settings::load(dir), policy()); }

VersionInputs live_version_inputs() {
  VersionInputs in;
  in.dir = state_dir();
  in.policy = policy();
  // An invalid URL is carried along as an error value here and is thrown only by
  // version_command_with(). The fetcher member keeps its default, native.
  in.url = manifest_url();
  in.now = std::chrono::system_clock::now();
  return in;
}

VersionResult version_command(Lookup lookup) {
  // Answers before the live inputs are gathered, so a bad RUDIVEDAVA_UPDATE_URL has no effect on a
  // plain `version`.
  if (lookup == Lookup::local) return version_info(state_dir());
  return version_command_with(Lookup::check, live_version_inputs());
}

VersionResult version_command_with(Lookup lookup, const VersionInputs& in) {
  if (lookup == Lookup::local) return version_object(Settings::load(in.dir), in.policy);
  // The policy is tested first: when checks are off, no fetcher is created and a bad URL is not
  // what gets reported.
  if (in.policy) throw UpdateError::policy(*in.policy).into_error();
  if (!in.url) throw in.url.error().into_error();
  auto fetcher = in.fetcher();
  if (!fetcher) throw fetcher.error().into_error();
  auto checked = check_with(**fetcher, in.dir, in.url, in.policy, in.now);
  if (!checked) throw checked.error().into_error();
  // These names refer into `checked`, which must stay alive and unmoved until the result is built.
  const auto& [outcome, settings] = *checked;
  UpdateStatus s = status(outcome, kRunningVersion);
  // Loaded again from disk, because a load from before the check would miss whatever has been
  // recorded since.
  VersionInfo info = version_object(Settings::load(in.dir), in.policy);
  // Designated initialisers must keep the declaration order of VersionChecked. `skipped` is true
  // only if the stored skip equals the release just found, and each string moved out of `info` is
  // used once.
  return VersionChecked{
      .arch = std::move(info.arch),
      .checked_at = rfc3339(in.now),
      .latest = outcome.latest,
      .os = std::move(info.os),
      .release = outcome.release(),
      .skipped = settings.skipped && outcome.latest && *settings.skipped == *outcome.latest,
      .update_available = s.kind == SK::Available,
      .update_check = std::move(info.update_check),
      .version = std::move(info.version),
  };
}

namespace {

// The text of a stored failure code; an HTTP error without its status is
// named without one.
std::string failure_text(const std::string& code) {
  // Borrows Outcome::failure() to map the code, so that the mapping lives in one place. The status
  // is left unset, and failure() turns that into 0 for "http_status".
  Outcome stored;
  stored.error = code;
  const auto failure = stored.failure();
  if (!failure) return "no release found";
  // UpdateCheck keeps the error code but not the HTTP status; without this branch the text would
  // claim "HTTP 0".
  if (failure->kind() == UpdateError::Kind::http_status && failure->status() == 0)
    return "The release list server returned an error";
  return failure->text();
}

}  // namespace

namespace {

std::string build_line(const std::string& version, const std::string& os, const std::string& arch) {
  return fmt::format("rudivedava {} ({} {})\n", version, os, arch);
}

std::string text(const VersionChecked& r) {
  std::string out = build_line(r.version, r.os, r.arch);
  if (!r.latest) return out + "No releases are published yet.\n";
  const std::string& latest = *r.latest;
  if (r.update_available) {
    out += fmt::format("Rudivedava {} is available{}.\n", latest, r.skipped ? " (skipped in the desktop app)" : "");
    if (r.release) {
      for (const auto& h : r.release->highlights) out += fmt::format("  - {}\n", h);
    }
    // A release without a download entry still gets a Download line, pointing to the general
    // downloads page and without a checksum.
    if (r.release && r.release->download) {
      out += fmt::format("Download: {}\nSHA-256:  {}\n", r.release->download->url, r.release->download->sha256);
    } else {
      out += fmt::format("Download: {}\n", kDownloadsPage);
    }
    if (r.release && r.release->url) out += fmt::format("Release notes: {}\n", *r.release->url);
    return out;
  }
  // The result has no member for Ahead, so the comparison is repeated from the two versions it
  // holds. This outcome carries no error, so a failure cannot hide the answer.
  Outcome only;
  only.latest = latest;
  if (status(only, r.version).kind == SK::Ahead) {
    out += fmt::format("This build ({}) is newer than the latest release, {}.\n", r.version, latest);
  } else {
    out += fmt::format("This is the latest version (latest release: {}).\n", latest);
  }
  return out;
}

std::string text(const VersionInfo& r) {
  std::string out = build_line(r.version, r.os, r.arch);
  const UpdateCheck& uc = r.update_check;
  // The policy is tested before the other members because `automatic` is false under a policy as
  // well, and the hint to turn checks on in Settings would then mislead.
  if (uc.policy) {
    out += fmt::format("Update checks: off on this computer ({}).\n",
                       uc.policy->path.value_or("RUDIVEDAVA_UPDATE_CHECK"));
  } else if (uc.compiled) {
    out += uc.automatic ? "Update checks: once a day in the desktop app. Turn off in Settings › Updates.\n"
                        : "Update checks: off. Turn on in Settings › Updates, or run rudivedava version --check.\n";
  } else {
    out += "Update checks: not in this build.\n";
  }
  if (uc.last_checked) {
    std::string summary = "no release found";
    // A check that failed before it found a release says why, as the
    // desktop app does: it did not find that none is published.
    if (uc.last_error) summary = failure_text(*uc.last_error);
    // A known release replaces the failure text, and the failure still shows outside the brackets:
    // an "offline" error with 1.4.0 stored and available ends in ", which failed (1.4.0 is
    // available)".
    if (uc.latest) {
      summary = uc.update_available.value_or(false) ? *uc.latest + " is available" : "latest release " + *uc.latest;
    }
    out += fmt::format("Last check: {}{} ({})\n", *uc.last_checked, uc.last_error ? ", which failed" : "", summary);
  } else {
    out += "Last check: never\n";
  }
  return out;
}

}  // namespace

std::string human(const VersionResult& result) {
  // Overload resolution picks the text() for the alternative held, so a new alternative in
  // VersionResult needs its own overload to compile.
  return std::visit([](const auto& r) { return text(r); }, result);
}

// Apart from the manifest URL these are plain literals. A change to policy_paths(), is_off() or
// the member names in Settings::text() has to be repeated here by hand.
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

// The two notes are independent, and an empty list means there is nothing to tell. Going through
// announce() keeps a skipped release out of the notes.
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
