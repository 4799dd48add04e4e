#include "storage/policy.hpp"

#include <array>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "storage/state.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;
using json::In;
using json::ObjectIn;

namespace {

constexpr std::array<std::string_view, 4> kPolicyFields = {"max_bytes", "max_files", "max_age_seconds", "on_full"};
constexpr std::array<std::string_view, 2> kFileFields = {"version", "policy"};

std::optional<std::uint64_t> read_age(const In& in) {
  if (in.is_null()) return std::nullopt;
  return in.u64();
}

// Length of a Unicode white-space character at the start of s, or 0.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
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

std::size_t space_before(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (space_at(tail) == len) return len;
  }
  return 0;
}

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
  if (max_age_seconds && *max_age_seconds == 0) throw Error("storage maximum age must be positive");
}

StoragePolicy StoragePolicy::deserialize(const In& in) {
  StoragePolicy p;
  if (in.is_array()) {
    auto a = in.array("struct StoragePolicy");
    a.at_most(4);
    if (a.size() > 0) p.max_bytes = a.at(0).u64();
    if (a.size() > 1) p.max_files = a.at(1).u32();
    if (a.size() > 2) p.max_age_seconds = read_age(a.at(2));
    if (a.size() > 3) p.on_full = a.at(3).string();
    return p;
  }
  auto obj = in.object("struct StoragePolicy");
  obj.each([&](const ObjectIn::Member& m) {
    switch (json::field_index(m.key, kPolicyFields)) {
      case 0: p.max_bytes = m.value.u64(); break;
      case 1: p.max_files = m.value.u32(); break;
      case 2: p.max_age_seconds = read_age(m.value); break;
      case 3: p.on_full = m.value.string(); break;
      default: obj.unknown_field(m, kPolicyFields);
    }
  });
  return p;
}

void write_policy(json::Writer& w, const StoragePolicy& p) {
  w.begin_object().field("max_bytes", p.max_bytes).field("max_files", p.max_files).key("max_age_seconds");
  if (p.max_age_seconds) w.u64(*p.max_age_seconds);
  else w.null();
  w.field("on_full", p.on_full).end_object();
}

json::Value policy_json(const StoragePolicy& p) {
  json::Value v = json::Value::object();
  v["max_bytes"] = p.max_bytes;
  v["max_files"] = static_cast<std::uint64_t>(p.max_files);
  v["max_age_seconds"] = p.max_age_seconds ? json::Value(*p.max_age_seconds) : json::Value(nullptr);
  v["on_full"] = p.on_full;
  return v;
}

StoragePolicy policy_from_value(const json::Value& value) { return StoragePolicy::deserialize(In(value)); }

std::uint64_t parse_bytes(std::string_view text) {
  std::string_view s = trim_unicode(text);
  std::size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits == 0) {
    throw Error("cannot parse integer from empty string").context("storage size must start with an integer");
  }
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (__builtin_mul_overflow(number, 10u, &number) ||
        __builtin_add_overflow(number, static_cast<unsigned>(s[i] - '0'), &number)) {
      throw Error("number too large to fit in target type").context("storage size must start with an integer");
    }
  }
  std::string unit(trim_unicode(s.substr(digits)));
  for (char& c : unit) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  struct Unit {
    std::string_view name;
    std::uint64_t factor;
  };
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
  if (__builtin_mul_overflow(number, found->factor, &total)) throw Error("storage size overflows u64");
  if (total == 0) throw Error("storage size must be positive");
  return total;
}

std::string human_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  std::string number = value < 10.0 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
  if (number.size() >= 2 && number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + kUnits[unit];
}

StoragePolicy effective_policy(const StoragePolicy& a, const StoragePolicy& b) {
  StoragePolicy p;
  p.max_bytes = std::min(a.max_bytes, b.max_bytes);
  p.max_files = std::min(a.max_files, b.max_files);
  if (a.max_age_seconds && b.max_age_seconds) p.max_age_seconds = std::min(*a.max_age_seconds, *b.max_age_seconds);
  else p.max_age_seconds = a.max_age_seconds ? a.max_age_seconds : b.max_age_seconds;
  p.on_full = a.delete_oldest() || b.delete_oldest() ? "delete-oldest" : "stop";
  return p;
}

std::string policy_file_text(const StoragePolicy& policy) {
  std::string out;
  json::Writer w(out);
  w.begin_object().field("version", std::uint32_t{1}).key("policy");
  write_policy(w, policy);
  w.end_object();
  return out;
}

StoragePolicy read_policy(const fs::path& state_dir) {
  fs::path path = state_dir / kPolicyFile;
  std::optional<std::string> text = read_bookkeeping_file(path, kPolicyCap);
  if (!text) return StoragePolicy{};
  std::uint32_t version = 0;
  StoragePolicy policy;
  try {
    json::read_text(*text, [&](const In& in) {
      if (in.is_array()) {
        auto a = in.array("struct PolicyFile");
        a.at_most(2);
        if (a.size() < 2) a.too_short(a.size(), "struct PolicyFile with 2 elements");
        version = a.at(0).u32();
        policy = StoragePolicy::deserialize(a.at(1));
        return 0;
      }
      auto obj = in.object("struct PolicyFile");
      bool have_version = false, have_policy = false;
      obj.each([&](const ObjectIn::Member& m) {
        switch (json::field_index(m.key, kFileFields)) {
          case 0: version = m.value.u32(); have_version = true; break;
          case 1: policy = StoragePolicy::deserialize(m.value); have_policy = true; break;
          default: break;  // other members are ignored
        }
      });
      if (!have_version) obj.missing_field("version");
      if (!have_policy) obj.missing_field("policy");
      return 0;
    });
  } catch (const Error& e) {
    throw e.context("invalid persisted storage policy; inspect storage-policy.json before changing it");
  }
  if (version != 1) throw Error("unsupported persisted storage policy version");
  policy.validate();
  return policy;
}

StoragePolicy configured_policy() {
  fs::path dir = state_dir();
  ensure_state_dir(dir);
  return read_policy(dir);
}

}  // namespace rudivedava::storage
