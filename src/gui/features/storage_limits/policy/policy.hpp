#pragma once
// The storage limits as they are read and said: the application-wide
// policy and the usage figures a reading gives, the person's own limits
// from the preferences, the limits in force of the two, and the texts the
// storage panel and the Resources sheet show of them. Plain values and
// texts, on their own so that what reads them needs none of the panel's
// messages or views.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/policy.hpp"

namespace rudivedava::gui::features::storage_limits {

// The application-wide policy as the panel uses it.
struct Policy {
  std::optional<std::uint64_t> max_age;  // seconds
  std::uint64_t max_bytes = 0;
  std::uint32_t max_files = 0;
  bool delete_oldest = false;
  // The validation message of a policy that fails its checks.
  static std::variant<Policy, std::string> try_from(const storage::StoragePolicy& policy);
  bool operator==(const Policy&) const = default;
};

struct Usage {
  std::uint64_t used_bytes = 0, used_files = 0;
  std::optional<std::uint64_t> free;  // bytes free on the measured folder's disk
  bool operator==(const Usage&) const = default;
};

struct Checking {};
struct Known {
  Policy policy;
};
struct Unavailable {
  std::string message;
};
using PolicyState = std::variant<Checking, Known, Unavailable>;

// The person's limits, as the preferences hold them.
struct Limits {
  double gib = 10;
  std::uint32_t files = 10000;
  std::string on_full = "stop";
  bool retention = false;
  std::uint64_t days = 7;
};
// The storage policy of those limits: the budget in bytes (rounded, clamped
// to 0..2^64-1), the age in seconds only while the age limit is on.
storage::StoragePolicy person_policy(const Limits& limits);

// The limits in force: the smaller budgets and age, deletion when either asks.
Policy effective(const storage::StoragePolicy& person, const Policy& app);

enum class Tone : std::uint8_t { plain, caution, error };
struct Caption {
  std::string text;
  Tone tone = Tone::plain;
  bool operator==(const Caption&) const = default;
};
struct UsageLine {
  std::string text, caption;
  float fraction = 0;
  Tone level = Tone::plain;
};
std::optional<UsageLine> usage_text(const PolicyState& state, const storage::StoragePolicy& person,
                                    const std::optional<Usage>& usage);
std::vector<Caption> policy_text(const PolicyState& state, const storage::StoragePolicy& person);
std::string policy_summary(const Policy& policy);
// The collapsed header's summary.
std::string header_summary(const PolicyState& state, const storage::StoragePolicy& person);

std::string size_text(std::uint64_t bytes);
std::string approx_size_text(std::uint64_t bytes);
std::string age_text(std::uint64_t seconds);

}  // namespace rudivedava::gui::features::storage_limits
