/*
 * Reads numeric limits from the environment and works out how many milliseconds to wait for the
 * reply to a command. The wait is a fixed time or the command's own timeout plus a margin, and the
 * sums stop at the largest 64-bit value instead of wrapping to a short wait.
 */
#include "session/protocol/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "dataset/command.hpp"
#include "error/error.hpp"
#include "session/protocol/command.hpp"

namespace rudivedava::session {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The test comes before the addition because unsigned sums wrap: with b = 10000, an a above kMax -
// 10000 yields kMax, not a tiny number.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
// The zero test guards the division; a zero b then falls through to a * b, which is 0.
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

std::uint64_t query_deadline(std::uint64_t timeout_ms) { return timeout_ms == 0 ? 40000 : add(timeout_ms, 10000); }

}  // namespace

std::uint64_t positive_env(const char* name, std::uint64_t fallback) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return fallback;
  std::string_view text(raw);
  // std::from_chars takes no plus sign, so one is dropped here; "+5" reads as 5, but "++5" still
  // fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12ms" stops at the m and is refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    Error cause(ec == std::errc::result_out_of_range ? "number too large to fit in target type" : "invalid digit found in string");
    throw std::move(cause).context(fmt::format("{} must be a positive integer", name));
  }
  return value;
}

std::uint64_t max_cameras() {
  std::uint64_t v = positive_env("RUDIVEDAVA_MAX_CAMERAS", kDefaultMaxCameras);
  if (v < 1 || v > 64) throw Error("RUDIVEDAVA_MAX_CAMERAS must be 1..64");
  return v;
}

// A forwarding identity has the form of a slot token: 32 lower-case hex digits.
bool valid_forwarding_id(std::string_view text) { return dataset::is_slot_token(text); }

std::uint64_t reply_deadline(const SessionCommand& command) {
  switch (command.op()) {
    case Op::apply_setup: return 240000;
    case Op::capture: {
      const auto& c = command.as<Capture>();
      // Ten frames at 1000 ms each give 10 * 1000 + 60000 = 70000.
      return add(mul(c.count, c.timeout_ms), 60000);
    }
    case Op::frame: return add(command.as<Frame>().timeout_ms, 15000);
    case Op::dataset_query: return query_deadline(command.as<DatasetQuery>().timeout_ms);
    case Op::dataset_query_if:
    case Op::dataset_model_query_if: return query_deadline(command.as<DatasetQueryIf>().timeout_ms);
    case Op::dataset_export: return 600000;
    case Op::dataset_export_if: return add(command.as<DatasetExportIf>().timeout_ms, 10000);
    default: return 60000;
  }
}

}  // namespace rudivedava::session
