#pragma once
// The storage policy: byte budget, file limit, optional maximum age and what
// to do when a new output does not fit; the size texts people type and read;
// the saved policy file storage-policy.json; and the rule that combines a
// requested policy with the saved one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::storage {

// A save or recording refused for room: the budget, the file limit, the
// free-space reserve, retention or the maximum file size. These errors carry
// the storage_full category too, but only the code crosses to other
// processes.
inline constexpr ErrorCode full_code{"storage.full"};

// A finished output that retention deleted to make room for a new one.
struct Removal {
  std::string path;
  std::uint64_t bytes = 0;
};

struct StoragePolicy {
  std::uint64_t max_bytes = 10737418240ull;  // 10 GiB
  std::uint32_t max_files = 10000;
  std::optional<std::uint64_t> max_age_seconds;
  std::string on_full = "stop";  // "stop" or "delete-oldest"

  // The default policy (a default-constructed value is the same).
  static StoragePolicy defaults() { return {}; }
  // The first failing check, as a plain error: "storage byte limit must be
  // positive", "storage file limit must be 1..100000", "storage on-full
  // policy must be stop or delete-oldest", "storage maximum age must be
  // positive".
  void validate() const;
  // Reads the JSON form: an object whose four members are all optional, or
  // an array of up to four in member order; anything else is refused with
  // "invalid type: {}, expected struct StoragePolicy". Values are not
  // validated here.
  static StoragePolicy deserialize(const json::In& in);
  bool delete_oldest() const { return on_full == "delete-oldest"; }
  bool operator==(const StoragePolicy&) const = default;
};

// Writes the policy object {"max_bytes":N,"max_files":N,"max_age_seconds":N|null,"on_full":"..."}
// in this order as the writer's next value. Cannot fail.
void write_policy(json::Writer& w, const StoragePolicy& policy);
// The same object as a document value (members then print sorted by name).
json::Value policy_json(const StoragePolicy& policy);
StoragePolicy policy_from_value(const json::Value& value);

// Sizes typed by people: an integer and an optional unit (B, K/KiB, M/MiB,
// G/GiB, T/TiB as powers of 1024; KB, MB, GB, TB as powers of 1000).
std::uint64_t parse_bytes(std::string_view text);
// 512 B, 1.5 KiB, 10 GiB ...
std::string human_bytes(std::uint64_t bytes);

// The stricter of two policies (symmetric).
StoragePolicy effective_policy(const StoragePolicy& requested, const StoragePolicy& saved);

// The policy saved in dir/storage-policy.json, or the default when there is
// none. A damaged file is never replaced by reading.
StoragePolicy read_policy(const std::filesystem::path& state_dir);
// The saved policy of the current user's storage state directory.
StoragePolicy configured_policy();
// The compact text of storage-policy.json for a policy.
std::string policy_file_text(const StoragePolicy& policy);

}  // namespace rudivedava::storage
