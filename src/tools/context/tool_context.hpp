#pragma once
// The planning context: what one check of a plan or one observation reads
// of the present, gathered once so that every step of the plan sees the
// same picture and no source is asked twice: the clock and zone, the
// session snapshot, the saved destinations with their free space, the
// storage budget and its use, the saved setups, FFmpeg's encoders and the
// caller's folder and recording defaults. Gathering changes nothing.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera/families.hpp"
#include "json/json.hpp"
#include "session_protocol/snapshot.hpp"
#include "storage/policy.hpp"

namespace date {
class time_zone;
}

namespace rudivedava::destination {
struct Destination;
}

namespace rudivedava::setup {
struct Setup;
}

namespace rudivedava::tools::context {

class ToolHost;
class Sources;

// The zone in which people's clock times are read and instants are shown:
// the system's own zone with its daylight-saving rules, or a fixed UTC
// offset in whole seconds (one outside -86399..86399 is shown as UTC).
class Zone {
 public:
  // The system's zone as the C library reads it (TZ, else /etc/localtime),
  // as every other program of the system shows local time.
  static Zone local();
  // A zone of the system's database by name, standing for the system's own
  // zone (so that a check can be repeated elsewhere); throws a usage error
  // for a name the database lacks.
  static Zone named(std::string_view name);
  static Zone fixed(std::int64_t offset_seconds);

  bool is_fixed() const { return kind_ == Kind::fixed; }
  std::int64_t offset_seconds() const { return offset_; }  // a fixed zone's

  // The local time of day at an instant, "%H:%M:%S".
  std::string clock(std::int64_t unix_ms) const;
  // The date and time in whole seconds with its numeric offset,
  // "2026-12-28T07:04:05+01:00"; UTC is "+00:00", never "Z". An instant past
  // the year 262143 is shown as the epoch.
  std::string rfc3339(std::int64_t unix_ms) const;
  // The UTC offset in force at an instant, in seconds.
  std::int64_t offset_at(std::int64_t unix_ms) const;

  // What a wall-clock reading (seconds since the epoch as if the zone were
  // UTC) stands for: one instant, two (the clocks went back), or none (they
  // skipped it). `offset` is the one in force before the change.
  struct Reading {
    enum class Kind { unique, skipped, twice } kind = Kind::unique;
    std::int64_t offset = 0;
  };
  Reading reading(std::int64_t local_seconds) const;

 private:
  enum class Kind { fixed, local, named };
  Zone(Kind kind, const date::time_zone* zone, std::int64_t offset) : kind_(kind), zone_(zone), offset_(offset) {}
  Kind kind_ = Kind::fixed;
  const date::time_zone* zone_ = nullptr;
  std::int64_t offset_ = 0;
};

// The caller's defaults for recordings and streams.
struct RecordingDefaults {
  std::string codec = "h264";
  std::string bitrate = "4M";
  double fps = 30.0;
  bool operator==(const RecordingDefaults&) const = default;
};

// One saved destination as tools see it.
struct DestinationInfo {
  std::optional<std::uint64_t> free_bytes;  // at the folder or its nearest existing ancestor
  std::string name;
  std::string kind = "folder";
  std::string location;               // the folder, the home folder written "~"
  std::optional<std::string> digest;  // destination_digest of the saved record
  std::optional<std::string> host;    // none for folders
  std::optional<std::string> problem; // why the folder cannot be used now
  bool insecure = false;
  bool remote = false;
  bool operator==(const DestinationInfo&) const = default;
};

// A saved setup with the digest a restore must name.
struct SavedSetup {
  std::string digest;  // "sha256:" and 64 hexadecimal digits
  std::shared_ptr<const setup::Setup> setup;

  static SavedSetup make(setup::Setup setup);
};

// FFmpeg's encoders for recordings and streams, by codec family; "av1",
// "h264" and "hevc" are always there, possibly empty.
struct MediaInfo {
  std::optional<std::string> problem;  // why the list could not be read
  std::map<std::string, std::vector<std::string>> encoders;
  bool available = false;

  static MediaInfo from_names(std::span<const std::string> names);
  static MediaInfo unavailable(std::string problem);
};

struct Context {
  std::int64_t now_ms = 0;  // the present, Unix milliseconds, never negative
  Zone zone = Zone::fixed(0);
  bool has_session = false;
  session::SessionSnapshot snapshot;  // empty without a session
  std::vector<DestinationInfo> destinations;  // in the order of the saved file
  storage::StoragePolicy requested_policy;    // as the caller passed it
  storage::StoragePolicy policy;              // the saved policy, tightened by the request
  std::optional<std::uint64_t> free_bytes;    // at the capture folder
  std::uint64_t used_bytes = 0;
  std::uint64_t reserved_bytes = 0;
  std::uint64_t files = 0;
  std::filesystem::path capture_folder;
  RecordingDefaults recording_defaults;
  std::vector<SavedSetup> setups;
  std::optional<std::string> setup_warning;
  MediaInfo media;
  // What an assistant task's scope allows; gathering leaves them closed.
  std::optional<std::string> approved_dataset;
  bool data_permission = false;
  bool jpeg_available = true;
  // The camera sources of this build, which judge the shape of a typed
  // selector (a registry without families takes none).
  camera::SourceFamilies families;

  // Gathers the picture through the host and the sources, in this order:
  // clock, snapshot (only when the host has a session), destinations,
  // configured policy, storage use, free space, setups, encoders. The
  // first failure ends it; a missing drive, free space, unreadable setups
  // and a missing FFmpeg are noted instead.
  static Context gather(const ToolHost& host, std::filesystem::path capture_folder,
                        const storage::StoragePolicy& requested, RecordingDefaults defaults, Sources& sources);
};

// The effective budget: the saved policy, which a request may tighten but
// never loosen. Old captures are deleted to make room only when the saved
// policy says so.
storage::StoragePolicy tightened_policy(const storage::StoragePolicy& saved, const storage::StoragePolicy& requested);

// The SHA-256, as 64 lower-case hexadecimal digits, of the compact JSON
// {"name":…,"kind":"folder","path":…}; none when the path is not UTF-8.
std::optional<std::string> destination_digest(const destination::Destination& destination);

// Space available to unprivileged users on the file system of the path or
// of its nearest existing ancestor; none when there is none or statvfs
// fails.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

// The setups that could be read, and why some or all are missing.
struct SetupsRead {
  std::vector<setup::Setup> setups;
  std::optional<std::string> warning;
};

// What gathering reads besides the host. `System` reads this computer;
// tests give their own.
class Sources {
 public:
  virtual ~Sources() = default;
  virtual std::vector<destination::Destination> destinations() = 0;  // throws what reading throws
  virtual storage::StoragePolicy configured_policy() = 0;            // throws what reading throws
  virtual json::Value quota_status() = 0;                             // throws what reading throws
  // Why the folder cannot be used now (a drive that is not mounted), with
  // its causes; none when it can.
  virtual std::optional<std::string> volume_problem(const std::filesystem::path& folder) = 0;
  virtual std::optional<std::uint64_t> free_space(const std::filesystem::path& path) = 0;
  virtual SetupsRead setups() = 0;
  // FFmpeg's encoder names in its order; throws when they cannot be listed.
  virtual std::vector<std::string> encoder_names() = 0;
  virtual camera::SourceFamilies families() = 0;
};

}  // namespace rudivedava::tools::context
