#pragma once
// The operating system's credential store (the Secret Service, reached
// through libsecret): one secret text per (service, account). The client is
// set up once per process by whichever caller comes first. A store that is
// not running is a failure of category `unavailable` telling how to fix it;
// there is never a fallback that writes secrets to a file.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"

namespace rudivedava::keychain {

inline constexpr std::string_view kHubService = "rudivedava-hub";
inline constexpr std::string_view kCameraService = "rudivedava-camera";
inline constexpr std::string_view kAiService = "rudivedava-ai";

inline constexpr std::size_t kMaxSecret = 4096;

// On a failure because no credential store runs at all (no session bus,
// nobody owns the Secret Service name), as against a locked or refusing one.
inline constexpr ErrorCode not_running_code{"keychain.not_running"};

// Whether a credential store answers, without reading anything: the
// failure (`unavailable`, not_running_code) when none is running.
Result<std::monostate> reachable();

// True when the item exists and reads as text; false on every other outcome.
bool has_secret(std::string_view service, std::string_view account);
// The secret, nothing when the store has no such item, or the failure.
Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view account);
// The same, given up (cancelled) once *stop is set or the deadline passes,
// so an unanswered unlock prompt cannot hold the caller.
struct Bound {
  const std::atomic<bool>* stop = nullptr;
  std::chrono::steady_clock::time_point deadline;
};
Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view account, const Bound& bound);
// Creates or replaces the item; the secret holds 1..4096 bytes.
Result<std::monostate> store_secret(std::string_view service, std::string_view account, std::string_view secret);
// Success also when there was no such item.
Result<std::monostate> delete_secret(std::string_view service, std::string_view account);

}  // namespace rudivedava::keychain
