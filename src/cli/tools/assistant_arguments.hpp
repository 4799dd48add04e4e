#pragma once
// Small operations the assistant command's argument checks share: a wrong
// argument told as a check failure on the field it is about, one labelled
// secret from standard input, the test that an allowed-tools list holds
// action tools only, and "-" as no file.

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "sys/secret.hpp"

namespace rudivedava::cli {

// A check failure with one usage error at step 1 on `field`, its message
// redacted for output; exit status 2.
Error redacted_error(std::string_view field, std::string message);
// The same on "key_stdin" and "camera", with the failure's outermost message.
Error key_stdin_error(const Error& failure);
Error camera_scope_error(const Error& failure);

// One secret of 1 to 4096 bytes under `label`: the reader's failures as they
// are, an empty line as the usage refusal "{label} must contain 1..4096 bytes".
sys::SecretBuffer read_secret_stdin(std::unique_lock<std::mutex> stdin_lock, std::string_view label);
// The same from any descriptor.
sys::SecretBuffer read_secret_stdin(int fd, std::unique_lock<std::mutex> stdin_lock, std::string_view label);

// True at the first name that is no tool or names an observation.
bool any_non_action_tool(std::span<const std::string> names);

// None for none and for the path "-" (standard output).
std::optional<std::filesystem::path> path_unless_dash(const std::optional<std::filesystem::path>& path);

}  // namespace rudivedava::cli
