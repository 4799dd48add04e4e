#include "cli/report.hpp"

#include <cerrno>
#include <unistd.h>

#include <array>

#include "hint/hint.hpp"
#include "hint/unicode.hpp"
#include "sys/fd.hpp"
#include "storage/writer.hpp"

namespace rudivedava::cli {

Error invalid_input(std::string message) { return Error(invalid_input_code, std::move(message), Category::usage); }

namespace {

struct WordRule {
  std::string_view text;
  std::string_view word;
};

// Texts of foreign libraries and systems that tell what went wrong. Our own
// failures carry codes or categories and are decided before this table.
constexpr std::array<WordRule, 30> kWordRules{{
    {"storage full", "storage_full"},
    {"no space left", "storage_full"},
    {"connection refused", "unavailable"},
    {"actively refused", "unavailable"},
    {"failed to lookup address", "unavailable"},
    {"cannot resolve", "unavailable"},
    {"name or service not known", "unavailable"},
    {"nodename nor servname", "unavailable"},
    {"temporary failure in name resolution", "unavailable"},
    {"no such host is known", "unavailable"},
    {"no route to host", "unavailable"},
    {"network is unreachable", "unavailable"},
    {"host is down", "unavailable"},
    {"is offline", "unavailable"},
    {"timed out", "timeout"},
    {"frame timeout", "timeout"},
    {"timeout waiting", "timeout"},
    {"deadline exceeded", "timeout"},
    {"unsupported", "unsupported"},
    {"not supported", "unsupported"},
    {"disabled", "unsupported"},
    {"not found", "unavailable"},
    {"is not mounted", "unavailable"},
    {"no camera", "unavailable"},
    {"not responding", "unavailable"},
    {"already connected", "unavailable"},
    {"controlled by another application", "unavailable"},
    {"camera access denied", "unavailable"},
    {"camera is in use by another application", "unavailable"},
    {"is locked by another process", "unavailable"},
}};

void write_fd(int fd, std::string_view text) {
  try {
    sys::write_all(fd, text);
  } catch (const Error& e) {
    if (e.os_error() == EPIPE) {
      throw Error(own_stream_closed_code, fd == STDOUT_FILENO ? "standard output was closed" : "standard error was closed");
    }
    throw e.context(fd == STDOUT_FILENO ? "writing standard output" : "writing standard error");
  }
}

}  // namespace

std::int32_t status_of_word(std::string_view word) {
  if (word == "usage") return 2;
  if (word == "unavailable") return 3;
  if (word == "timeout") return 4;
  if (word == "unsupported") return 5;
  if (word == "storage_full") return 6;
  return 1;  // operation_failed, auth_required, auth_rejected
}

ErrorCodeWord error_code(const Error& failure) {
  if (failure.has(invalid_input_code)) return {"usage", 2};
  if (auto category = failure.category()) {
    std::string_view word = category_word(*category);
    return {word, status_of_word(word)};
  }
  const std::string lowered = hint::lowercase(failure.text());
  for (const auto& rule : kWordRules) {
    if (lowered.find(rule.text) != std::string::npos) return {rule.word, status_of_word(rule.word)};
  }
  return {"operation_failed", 1};
}

std::optional<std::string> exists_hint(const Error& failure, std::string_view output) {
  if (!storage::is_output_exists(failure) && failure.text().find("output already exists") == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t slash = output.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = output.rfind('.');
  std::string candidate;
  if (dot != std::string_view::npos && dot > name_start) {
    candidate.append(output.substr(0, dot)).append("-{seq}").append(output.substr(dot));
  } else {
    candidate.append(output).append("-{seq}");
  }
  // Quoted as a whole so that a path with a quote or a space still pastes
  // back into a shell as one word.
  return "add {seq} to the name (-o " + hint::shell_quote(candidate) + ") or pass --on-exists number";
}

void write_stdout(std::string_view text) { write_fd(STDOUT_FILENO, text); }
void write_stderr(std::string_view text) { write_fd(STDERR_FILENO, text); }

void write_json(const json::Value& document) {
  std::string text = json::dump(document);
  text.push_back('\n');
  write_stdout(text);
}

json::Value error_envelope(std::string_view code, std::string_view message, const json::Value& details) {
  json::Value error = json::Value::object();
  error["code"] = std::string(code);
  error["message"] = std::string(message);
  if (!details.is_null()) error["details"] = details;
  json::Value envelope = json::Value::object();
  envelope["error"] = std::move(error);
  envelope["ok"] = false;
  envelope["version"] = 1;
  return envelope;
}

}  // namespace rudivedava::cli
