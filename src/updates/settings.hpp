#pragma once
// What an update check yields and what it leaves behind: the Outcome record
// and its JSON forms, the eleven UpdateError kinds, the per-user settings
// file updates.json with its lock, recording a check, the effective policy
// (environment and system policy files) and the cleaning of release-list text.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "statefile/statefile.hpp"

namespace rudivedava::updates {

using TimePoint = std::chrono::system_clock::time_point;

struct PolicySource {
  enum class Kind : std::uint8_t { Environment, File };
  Kind kind = Kind::Environment;
  std::filesystem::path path;  // File only

  static PolicySource environment() { return {}; }
  static PolicySource file(std::filesystem::path p) { return {Kind::File, std::move(p)}; }
  // "RUDIVEDAVA_UPDATE_CHECK", or the file's path (invalid UTF-8 as U+FFFD).
  std::string describe() const;
  bool operator==(const PolicySource&) const = default;
};

class UpdateError {
 public:
  enum class Kind : std::uint8_t {
    bad_url,
    offline,
    unreachable,
    timeout,
    http_status,
    too_large,
    malformed,
    unsupported_schema,
    redirected,
    policy_off,
    not_compiled,
  };

  UpdateError(Kind kind) : kind_(kind) {}  // NOLINT: a kind without data is an error as it stands
  static UpdateError http(std::uint16_t status) {
    UpdateError e(Kind::http_status);
    e.status_ = status;
    return e;
  }
  static UpdateError policy(PolicySource source) {
    UpdateError e(Kind::policy_off);
    e.source_ = std::move(source);
    return e;
  }

  Kind kind() const { return kind_; }
  std::uint16_t status() const { return status_; }
  const PolicySource& source() const { return source_; }
  // "bad_url", "offline" ... as stored in an outcome's error.
  std::string_view code() const;
  // The fixed text for people.
  std::string text() const;
  Category category() const;
  // The program's error with this text and category; UpdateFailure carries the kind.
  Error into_error() const;
  bool operator==(const UpdateError&) const = default;

 private:
  Kind kind_;
  std::uint16_t status_ = 0;
  PolicySource source_;
};

// The payload of an Error made by UpdateError::into_error.
struct UpdateFailure {
  static constexpr ErrorCode code{"updates.failure"};
  UpdateError::Kind kind = UpdateError::Kind::malformed;
  std::uint16_t status = 0;
};

struct Download {
  std::string name;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string platform;
  bool operator==(const Download&) const = default;
};

// The release `version --check` found: the outcome's release part.
struct FoundRelease {
  std::optional<std::string> checksums_url;
  std::optional<std::string> date;
  std::optional<Download> download;
  std::vector<std::string> highlights;
  std::optional<std::string> url;
  std::string version;
  bool operator==(const FoundRelease&) const = default;
};

const json::Record<Download>& record_of(const Download*);
const json::Record<FoundRelease>& record_of(const FoundRelease*);

struct Outcome {
  std::optional<std::string> latest;
  std::optional<std::string> date;
  std::optional<std::string> url;
  std::optional<std::string> checksums_url;
  std::vector<std::string> highlights;
  std::optional<Download> download;
  std::optional<std::string> platform;
  std::optional<std::string> error;
  std::optional<std::uint16_t> status;

  Outcome clone() const { return *this; }
  // The release part for `version --check`: none without `latest`.
  std::optional<FoundRelease> release() const;
  // Its document: null without `latest`.
  json::Value release_json() const;
  // The error the stored code stands for, or nothing.
  std::optional<UpdateError> failure() const;
  bool operator==(const Outcome&) const = default;
};

// The result of one check.
using CheckResult = std::variant<Outcome, UpdateError>;

inline constexpr std::string_view kSettingsFile = "updates.json";
inline constexpr std::string_view kLockFile = "updates.lock";

struct Settings {
  std::uint32_t schema_version = 1;
  std::optional<bool> automatic;
  std::optional<std::string> skipped;
  std::optional<std::string> last_checked;
  std::optional<Outcome> last_outcome;

  // dir/updates.json, or the default when it is missing or unusable.
  static Settings load(const std::filesystem::path& dir);
  // Replaces dir/updates.json atomically; takes no lock. Throws the I/O error.
  void save(const std::filesystem::path& dir) const;
  // The pretty-printed document that save writes.
  std::string text() const;
  // The version of a newer release to announce, or nothing (in report.cpp).
  std::optional<std::string> announce() const;
  bool operator==(const Settings&) const = default;
};

// Makes dir exist (0700) and be private, then opens dir/updates.lock.
// Throws with the cause's text.
statefile::Lock open_lock(const std::filesystem::path& dir);

// Stores one check's result under the lock; returns the new settings.
Settings record(const std::filesystem::path& dir, TimePoint now, const CheckResult& result);

// The paths looked at for a system policy, in order: on Linux the one
// administrator-owned file under /etc.
std::vector<std::filesystem::path> policy_paths();
// The effective policy for these inputs; an absent value means checks are allowed.
std::optional<PolicySource> policy_from(std::optional<std::string_view> environment,
                                        const std::vector<std::filesystem::path>& paths);
// The same with RUDIVEDAVA_UPDATE_CHECK and policy_paths().
std::optional<PolicySource> policy();
// Trimmed, ASCII case-folded "off", "0", "false" or "never".
bool is_off(std::string_view value);
// RUDIVEDAVA_UPDATE_CHECK made safe to show, when set to something that is
// neither blank nor an off-value.
std::optional<std::string> unrecognized_env();

// One clean line of at most 200 characters from release-list text.
std::string sanitize(std::string_view text);

// RFC 3339 UTC with whole seconds and Z.
std::string rfc3339(TimePoint t);
// Exactly ten bytes reading as a calendar date year-month-day.
bool valid_date(std::string_view text);
// Any RFC 3339 date-time, any offset; nothing when it is not one.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

// The environment value of a variable when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

}  // namespace rudivedava::updates
