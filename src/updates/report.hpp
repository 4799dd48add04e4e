#pragma once
// Answers from the stored update state: the status against the running
// version, the release to announce, the `update_check` object, the `version`
// command with and without --check and its text form, the automation
// contract's update section and the doctor report's update notes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"
#include "runtime/identity.hpp"
#include "updates/check.hpp"
#include "updates/settings.hpp"

namespace rudivedava::updates {

inline constexpr std::string_view kRunningVersion = runtime::kVersion;

struct UpdateStatus {
  enum class Kind : std::uint8_t { NeverChecked, Unknown, UpToDate, Ahead, Available, Failed };
  Kind kind = Kind::NeverChecked;
  std::string latest;                  // Ahead and Available
  std::optional<UpdateError> failure;  // Failed
};

UpdateStatus status(const std::optional<Outcome>& outcome, std::string_view running);

// The policy that turns checks off: "env", or "file" with its path.
struct CheckPolicy {
  std::optional<std::string> path;
  std::string source;
  bool operator==(const CheckPolicy&) const = default;
};

// The `update_check` object: what the settings and the policy allow and
// what the last check found (null where nothing is known).
struct UpdateCheck {
  bool automatic = false;
  bool compiled = true;
  std::optional<std::string> last_checked;
  std::optional<std::string> last_error;
  std::optional<std::string> latest;
  std::optional<CheckPolicy> policy;
  std::optional<std::string> skipped;
  std::optional<bool> update_available;
  bool operator==(const UpdateCheck&) const = default;
};

// `version`: this build and its update checks.
struct VersionInfo {
  std::string arch;
  std::string os;
  UpdateCheck update_check;
  std::string version;
  bool operator==(const VersionInfo&) const = default;
};

// `version --check`: this build and what the release list says now.
struct VersionChecked {
  std::string arch;
  std::string checked_at;
  std::optional<std::string> latest;
  std::string os;
  std::optional<FoundRelease> release;
  bool skipped = false;
  bool update_available = false;
  UpdateCheck update_check;
  std::string version;
  bool operator==(const VersionChecked&) const = default;
};

using VersionResult = std::variant<VersionInfo, VersionChecked>;

const json::Record<CheckPolicy>& record_of(const CheckPolicy*);
const json::Record<UpdateCheck>& record_of(const UpdateCheck*);
const json::Record<VersionInfo>& record_of(const VersionInfo*);
const json::Record<VersionChecked>& record_of(const VersionChecked*);

// The `update_check` of settings and a policy, and its document.
UpdateCheck update_check(const Settings& settings, const std::optional<PolicySource>& policy);
json::Value report(const Settings& settings, const std::optional<PolicySource>& policy);

// The `version` result for a state directory, with the live policy.
VersionInfo version_info(const std::filesystem::path& dir);

// What `version` needs from the outside, so tests can give their own.
struct VersionInputs {
  std::filesystem::path dir;
  std::optional<PolicySource> policy;
  Result<Url, UpdateError> url = *Url::parse(kManifestUrl);
  std::function<Result<std::unique_ptr<Fetcher>, UpdateError>()> fetcher = native;
  TimePoint now;
};
// The live inputs: RUDIVEDAVA_SESSION_DIR or the state directory, policy(),
// manifest_url(), native() and the clock.
VersionInputs live_version_inputs();

// `version` answers from what is installed; `version --check` asks the
// update manifest too.
enum class Lookup : std::uint8_t { local, check };

// `version` or `version --check`; an error carries the UpdateError's text,
// category and UpdateFailure.
VersionResult version_command(Lookup lookup);
VersionResult version_command_with(Lookup lookup, const VersionInputs& inputs);

// The text form of a `version` or `version --check` result.
std::string human(const VersionResult& result);

// The `updates` section of the automation contract.
json::Value schema_contract();

struct DoctorNote {
  std::string message;
  std::string hint;
};
std::vector<DoctorNote> doctor_notes();
std::vector<DoctorNote> doctor_notes_for(const Settings& settings, const std::optional<std::string>& unrecognized);

// The state directory: RUDIVEDAVA_SESSION_DIR when set and not empty, else
// the persistent state directory.
std::filesystem::path state_dir();

}  // namespace rudivedava::updates
