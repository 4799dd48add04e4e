/*
 * Converts storage limits between their JSON, typed and saved forms, and combines two policies
 * into one. Two record tables drive the JSON side: the policy table refuses unknown members, while
 * the saved file's table skips them. Reading JSON does not check ranges, so a policy from
 * policy_from_value is still unchecked; read_policy calls validate() itself, after the version
 * test. parse_bytes is stricter than human_bytes is precise: it takes whole numbers only, so a
 * printed 1.5 KiB cannot be typed back.
 */
#include "storage/policy.hpp"

#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "json/fields.hpp"
#include "storage/state.hpp"
#include "sys/text.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;
using json::In;

namespace {

constexpr auto kDefault = json::Presence::defaulted;

// Every member has its default; no other member is accepted.
constexpr json::Field<StoragePolicy> kPolicyFields[] = {
    json::field<&StoragePolicy::max_bytes>("max_bytes", kDefault),
    json::field<&StoragePolicy::max_files>("max_files", kDefault),
    json::field<&StoragePolicy::max_age_seconds>("max_age_seconds", kDefault),
    json::field<&StoragePolicy::on_full>("on_full", kDefault),
};
// Since each member has a default, a misspelled limit would otherwise pass unnoticed and leave the
// default in force. Table order is also the written order and the meaning of array positions, so
// moving a row changes both.
constexpr json::Record<StoragePolicy> kPolicy{"struct StoragePolicy", kPolicyFields, json::Unknown::refuse,
                                              json::Positional::counted};

}  // namespace

static const json::Record<StoragePolicy>& record_of(const StoragePolicy*) { return kPolicy; }

namespace {

// storage-policy.json; members of later versions are ignored.
struct PolicyFile {
  // Starts at a value read_policy refuses, so only a version actually read as 1 passes.
  std::uint32_t version = 0;
  StoragePolicy policy;
};

constexpr json::Field<PolicyFile> kFileFields[] = {
    json::field<&PolicyFile::version>("version"),
    json::field<&PolicyFile::policy>("policy"),
};
constexpr json::Record<PolicyFile> kFile{"struct PolicyFile", kFileFields, json::Unknown::skip,
                                         json::Positional::counted};

// Length of a Unicode white-space character at the start of s, or 0.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  // Compared as raw bytes. No entry is the start of another, so their order does not matter.
  static constexpr std::string_view kWide[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : kWide) {
    if (starts(w)) return w.size();
  }
  // U+2000..U+200A
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A) {
    return 3;
  }
  return 0;
}

// Length of the white-space character that ends s, or 0. The match must fill the whole suffix: for
// "5 k" the suffix " k" starts with a space of length 1, not 2, so nothing is cut. The limit of 3
// is the longest length space_at returns and must grow with it.
std::size_t space_before(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (space_at(tail) == len) return len;
  }
  return 0;
}

// The result is a view into the caller's text and must not outlive it. Text made up of white space
// alone is used up by the first loop, and both helpers return 0 for empty input, so the loops end.
std::string_view trim_unicode(std::string_view s) {
  while (std::size_t n = space_at(s)) s.remove_prefix(n);
  while (std::size_t n = space_before(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

void StoragePolicy::validate() const {
  if (max_bytes == 0) throw Error("storage byte limit must be positive");
  if (max_files < 1 || max_files > 100000) throw Error("storage file limit must be 1..100000");
  if (on_full != "stop" && on_full != "delete-oldest") {
    throw Error("storage on-full policy must be stop or delete-oldest");
  }
  // No value means no age limit. Zero would make each file count as expired at once, because
  // retention compares age >= limit.
  if (max_age_seconds && *max_age_seconds == 0) throw Error("storage maximum age must be positive");
}

StoragePolicy StoragePolicy::deserialize(const In& in) { return json::read_record(in, kPolicy); }

void write_policy(json::Writer& w, const StoragePolicy& p) { json::write_record(w, p, kPolicy); }

json::Value policy_json(const StoragePolicy& p) { return json::record_value(p, kPolicy); }

StoragePolicy policy_from_value(const json::Value& value) { return StoragePolicy::deserialize(In(value)); }

// Splits the trimmed text into leading digits and a unit, then multiplies. " 2 KiB " gives 2 and
// kib, so 2048; "2 KB" gives 2000. "1.5 GiB" is refused, because what follows the digit 1 is no
// known unit.
std::uint64_t parse_bytes(std::string_view text) {
  std::string_view s = trim_unicode(text);
  std::size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  // Signs are not digits, so "-1" and "+1" are refused here as well.
  if (digits == 0) {
    throw Error("cannot parse integer from empty string").context("storage size must start with an integer");
  }
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    // Both steps are checked: 18446744073709551615 still fits, while a last digit of 6 overflows
    // in the addition.
    if (__builtin_mul_overflow(number, 10u, &number) ||
        __builtin_add_overflow(number, static_cast<unsigned>(s[i] - '0'), &number)) {
      throw Error("number too large to fit in target type").context("storage size must start with an integer");
    }
  }
  // The second trim drops the space between number and unit; lowering lets KiB, kib and KIB match
  // one entry.
  const std::string unit = sys::ascii_lower(trim_unicode(s.substr(digits)));
  struct Unit {
    std::string_view name;
    std::uint64_t factor;
  };
  // Names must be lower case here to match. A lone k counts 1024 but kb counts 1000.
  static constexpr Unit kUnits[] = {
      {"", 1},
      {"b", 1},
      {"k", 1ull << 10},
      {"ki", 1ull << 10},
      {"kib", 1ull << 10},
      {"m", 1ull << 20},
      {"mi", 1ull << 20},
      {"mib", 1ull << 20},
      {"g", 1ull << 30},
      {"gi", 1ull << 30},
      {"gib", 1ull << 30},
      {"t", 1ull << 40},
      {"ti", 1ull << 40},
      {"tib", 1ull << 40},
      {"kb", 1000ull},
      {"mb", 1000000ull},
      {"gb", 1000000000ull},
      {"tb", 1000000000000ull},
  };
  const Unit* found = nullptr;
  for (const auto& u : kUnits) {
    if (u.name == unit) found = &u;
  }
  if (!found) throw Error("unknown storage size unit; use B, KiB, MiB, GiB, TiB, KB, MB, GB or TB");
  std::uint64_t total = 0;
  // 16777216 TiB is 2^24 times 2^40, the first whole TiB count that no longer fits.
  if (__builtin_mul_overflow(number, found->factor, &total)) throw Error("storage size overflows u64");
  if (total == 0) throw Error("storage size must be positive");
  return total;
}

// Divides by 1024 until the value is below 1024 or the units run out, so 2^63 prints as 8192 PiB.
std::string human_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  // Only values below 10 get a decimal, and a zero decimal is cut: 1536 gives 1.5 KiB, 2048 gives
  // 2 KiB, and 10199 rounds to 10.0 and prints as 10 KiB.
  std::string number = value < 10.0 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
  if (number.size() >= 2 && number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + kUnits[unit];
}

StoragePolicy effective_policy(const StoragePolicy& a, const StoragePolicy& b) {
  StoragePolicy p;
  p.max_bytes = std::min(a.max_bytes, b.max_bytes);
  p.max_files = std::min(a.max_files, b.max_files);
  // A plain min of the two optionals would be wrong: an empty optional compares less than any
  // value, so a missing limit would cancel the other side's.
  if (a.max_age_seconds && b.max_age_seconds) p.max_age_seconds = std::min(*a.max_age_seconds, *b.max_age_seconds);
  else p.max_age_seconds = a.max_age_seconds ? a.max_age_seconds : b.max_age_seconds;
  // One side asking for deletion is enough; "stop" results only when neither does.
  p.on_full = a.delete_oldest() || b.delete_oldest() ? "delete-oldest" : "stop";
  return p;
}

// The 1 must stay equal to the version read_policy accepts.
std::string policy_file_text(const StoragePolicy& policy) { return json::record_text(PolicyFile{1, policy}, kFile); }

StoragePolicy read_policy(const fs::path& state_dir) {
  fs::path path = state_dir / kPolicyFile;
  std::optional<std::string> text = read_bookkeeping_file(path, kPolicyCap);
  if (!text) return StoragePolicy{};
  PolicyFile file;
  try {
    file = json::read_text(*text, [](const In& in) { return json::read_record(in, kFile); });
  } catch (const Error& e) {
    throw e.context("invalid persisted storage policy; inspect storage-policy.json before changing it");
  }
  // Unknown members were skipped above, so a file of another version may well parse; this test
  // stops it before its limits are used.
  if (file.version != 1) throw Error("unsupported persisted storage policy version");
  file.policy.validate();
  return file.policy;
}

StoragePolicy configured_policy() {
  fs::path dir = state_dir();
  ensure_state_dir(dir);
  return read_policy(dir);
}

}  // namespace rudivedava::storage
