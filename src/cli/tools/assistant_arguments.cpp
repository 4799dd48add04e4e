/*
 * Small helpers for checking arguments: they build check failures tied to one field, read a
 * secret, and test tool names and paths. The failure helpers go through redacted_error, so the
 * message is redacted before it is stored.
 */
#include "cli/tools/assistant_arguments.hpp"

#include <unistd.h>

#include "cli/report.hpp"
#include "cli/secret_line.hpp"
#include "tools/catalogue.hpp"
#include "tools/failure.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli {

namespace rt = ::rudivedava::tools;

Error redacted_error(std::string_view field, std::string message) {
  rt::exec::CheckFailure failure;
  failure.issues_by_step.push_back(
      {1, {rt::issue_for_field(std::string(field), rt::redact::for_output_text(message))}});
  // The failure carries an empty list of checked steps.
  failure.checked = json::Value::array();
  return rt::exec::CheckFailure::error(std::move(failure));
}

Error key_stdin_error(const Error& failure) { return redacted_error("key_stdin", failure.message()); }

Error camera_scope_error(const Error& failure) { return redacted_error("camera", failure.message()); }

sys::SecretBuffer read_secret_stdin(std::unique_lock<std::mutex> stdin_lock, std::string_view label) {
  return read_secret_stdin(STDIN_FILENO, std::move(stdin_lock), label);
}

sys::SecretBuffer read_secret_stdin(int fd, std::unique_lock<std::mutex> stdin_lock, std::string_view label) {
  sys::SecretBuffer secret = read_secret_line(fd, std::move(stdin_lock), label);
  if (secret.empty()) {
    secret.release();
    throw invalid_input(std::string(label) + " must contain 1..4096 bytes");
  }
  return secret;
}

bool any_non_action_tool(std::span<const std::string> names) {
  // An empty list gives false. The null test has to stay before the read of `kind`, because an
  // unknown name has no entry.
  for (const auto& name : names) {
    const rt::ToolEntry* entry = rt::entry(name);
    if (entry == nullptr || entry->kind == rt::ToolKind::read) return true;
  }
  return false;
}

std::optional<std::filesystem::path> path_unless_dash(const std::optional<std::filesystem::path>& path) {
  // Only the exact path "-" is dropped; "./-" is kept as a file.
  if (path && *path == "-") return std::nullopt;
  return path;
}

}  // namespace rudivedava::cli
