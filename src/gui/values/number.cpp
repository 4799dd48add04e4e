/*
 * Turns typed text into numbers and decides whether it is acceptable for a kind of field. The
 * public functions trim first and then share two strict parsers, which take the whole text or give
 * nothing, so a trailing unit or stray character is refused rather than cut off. The range checks
 * build on the same parsers.
 */
#include "gui/values/number.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "scheduling/time.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui {

namespace {

using sys::trim;

// One leading plus is dropped and the rest must be digits, so "+5" reads as 5 while "-5", "5.0"
// and "++5" give none. A value beyond 64 bits, such as 18446744073709551616, also gives none.
std::optional<std::uint64_t> whole(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;  // overflow
  return v;
}

std::optional<double> decimal(std::string_view s) {
  // from_chars refuses a leading "+"; a typed "+2.5" is a fine number.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan", so the finite test is what refuses them. Exponents
  // pass: "1e3" reads as 1000.
  if (ec != std::errc{} || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool whole_in(std::string_view s, std::uint64_t lo, std::uint64_t hi) {
  auto v = whole(s);
  return v && *v >= lo && *v <= hi;
}

bool decimal_in(std::string_view s, double lo, double hi) {
  auto v = decimal(s);
  return v && *v >= lo && *v <= hi;
}

// Accepts zeros with at most one dot, such as "0", ".0" or "0.00"; a lone dot has no digit and is
// refused.
bool zero_like(std::string_view s) {
  if (s.empty()) return false;
  int dots = 0;
  for (char c : s) {
    if (c == '.')
      ++dots;
    else if (c != '0')
      return false;
  }
  return dots <= 1 && s != ".";
}

}  // namespace

std::string_view num_name(Num kind) {
  switch (kind) {
    case Num::count: return "Count";
    case Num::timeout: return "Timeout";
    case Num::delay: return "Delay";
    case Num::interval: return "Interval";
    case Num::fps: return "Fps";
    case Num::file_mib: return "FileMib";
    case Num::quota_gib: return "QuotaGib";
    case Num::quota_files: return "QuotaFiles";
    case Num::retention_days: return "RetentionDays";
  }
  return "Count";
}

bool num_text_valid(Num kind, std::string_view text) {
  auto t = trim(text);
  switch (kind) {
    case Num::count: return whole_in(t, 1, 100'000);
    case Num::timeout: return whole_in(t, 1, 60'000);
    case Num::delay: return whole_in(t, 0, 315'576'000);
    case Num::quota_files: return whole_in(t, 1, 100'000);
    case Num::retention_days: return whole_in(t, 1, 3'650);
    case Num::fps: return decimal_in(t, 0.1, 240);
    case Num::file_mib: return decimal_in(t, 1, 65'536);
    case Num::quota_gib: return decimal_in(t, 0.01, 102'400);
    case Num::interval: {
      // Zero lies below the 0.001 minimum, so it has to be let through before the range test.
      if (zero_like(t)) return true;
      if (!decimal_in(t, 0.001, 315'576'000)) return false;
      // Being in range is not enough: the duration parser must also take the text as seconds,
      // "2.5" being tried as "2.5s".
      return rudivedava::scheduling::parse_duration(std::string(t) + "s").has_value();
    }
  }
  return false;
}

std::optional<std::uint64_t> whole_number(std::string_view text) { return whole(trim(text)); }

std::optional<double> decimal_number(std::string_view text) { return decimal(trim(text)); }

// With "2.5" shown, a typed "2.50" is kept, and typing "2.5" afterwards erases the entry again.
void keep_typed(TypedFields& typed, Num kind, const std::string& text, const std::optional<std::string>& shown) {
  if (shown && *shown == text) typed.erase(kind);
  else typed[kind] = text;
}

}  // namespace rudivedava::gui
