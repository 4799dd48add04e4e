// The program's own value parsers and the option groups several commands
// share.

#include <cmath>
#include <cstdlib>

#include "cli/build.hpp"
#include "cli/invocation.hpp"
#include "context/context.hpp"
#include "scheduling/time.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli {

using build::flag;
using build::option;

namespace {

template <class F>
std::optional<std::string> reason_of(F&& reader) {
  try {
    reader();
    return std::nullopt;
  } catch (const Error& e) {
    return e.message();
  }
}

}  // namespace

std::optional<std::string> validate_duration_text(std::string_view text) {
  auto parsed = scheduling::parse_duration(text);
  if (parsed) return std::nullopt;
  return parsed.error().message();
}

std::optional<std::string> validate_time_text(std::string_view text) {
  auto parsed = scheduling::parse_at(text);
  if (parsed) return std::nullopt;
  return parsed.error().message();
}

std::optional<std::string> validate_size_text(std::string_view text) {
  return reason_of([&] { (void)storage::parse_bytes(text); });
}

std::optional<std::string> validate_max_age(std::string_view text) {
  auto parsed = scheduling::parse_duration(text);
  if (!parsed) return parsed.error().message();
  if (*parsed % 1000 != 0) return "maximum age must resolve to a whole number of seconds (minimum 1s)";
  return std::nullopt;
}

std::optional<std::string> validate_context_pair(std::string_view text) {
  return reason_of([&] { (void)context::parse_pair(text); });
}

std::optional<double> parse_balance(std::string_view text) {
  if (text == "quality") return 0.0;
  if (text == "balanced") return 0.5;
  if (text == "frame-rate" || text == "speed") return 1.0;
  if (build::check_f64(text)) return std::nullopt;
  const std::string s(text);
  const double v = std::strtod(s.c_str(), nullptr);
  // "inf" and "nan" read as numbers but are no trade-off.
  if (std::isnan(v) || v < 0.0 || v > 1.0) return std::nullopt;
  return v;
}

Result<std::uint64_t, std::string> parse_address(std::string_view text) {
  unsigned base = 10;
  if (text.size() >= 2 && text.substr(0, 2) == "0x") {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return unexpected(std::string("cannot parse integer from empty string"));
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return unexpected(std::string("invalid digit found in string"));
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return unexpected(std::string("invalid digit found in string"));
    }
    if (value > (UINT64_MAX - digit) / base) overflow = true;
    value = value * base + digit;
  }
  // Every character is checked before the size: a bad digit after an
  // overflow is still reported as the bad digit.
  if (overflow) return unexpected(std::string("number too large to fit in target type"));
  return value;
}

void add_storage_args(std::vector<Arg>& args) {
  args.push_back(option("max_space", "Maximum owned bytes across all outputs (default: saved global policy, initially 10GiB)")
                     .check(validate_size_text));
  args.push_back(
      option("max_files", "Maximum owned files (default: saved global policy, initially 10000)").check(build::unsigned_in(1, 100000)));
  args.push_back(flag("delete_oldest", "Explicitly delete the oldest owned files when the budget is reached").conflicts({"on_full"}));
  args.push_back(option("on_full", "Explicit behavior when storage is full").values(build::words({"stop", "delete-oldest"})));
  args.push_back(option("max_age", "Expire owned files older than this duration; requires delete-oldest policy")
                     .check(validate_max_age)
                     .conflicts({"no_max_age"}));
  args.push_back(flag("no_max_age", "Clear a previously configured age limit"));
}

void add_auto_args(std::vector<Arg>& args) {
  args.push_back(flag("auto", "Enable auto mode first so Rudivedava tunes exposure, gain and frame rate"));
  args.push_back(option("balance", "Auto mode trade-off from 0 (image quality) to 1 (frame rate), or quality, balanced, frame-rate")
                     .check(balance_check())
                     .requires_ids({"auto"}));
}

void add_dataset_arg(std::vector<Arg>& args) {
  args.push_back(option("dataset", "Catalog saved files in this dataset (.duckdb); created if missing").env("RUDIVEDAVA_DATASET").byte_path());
}

ValueCheck balance_check() {
  return [](std::string_view t) -> std::optional<std::string> {
    if (parse_balance(t)) return std::nullopt;
    return "expected a number from 0 (quality) to 1 (frame rate), or quality, balanced, frame-rate";
  };
}

}  // namespace rudivedava::cli
