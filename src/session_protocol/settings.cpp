/*
 * Reads unsigned numbers from environment variables. A variable that is set but malformed raises
 * an error naming it and never falls back to the default, so a typing mistake cannot go unnoticed.
 */
#include "session_protocol/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "dataset/command.hpp"
#include "error/error.hpp"

namespace rudivedava::session {

std::uint64_t positive_env(const char* name, std::uint64_t fallback) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return fallback;
  std::string_view text(raw);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "16x" would yield 16 if end were
  // not compared with the end of the text.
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

}  // namespace rudivedava::session
