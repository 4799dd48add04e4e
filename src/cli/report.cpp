#include "cli/report.hpp"

#include <cerrno>
#include <unistd.h>

#include "assistant/http/provider_error.hpp"
#include "cli/failures.hpp"
#include "context/text.hpp"
#include "error_code/error_code.hpp"
#include "hint/hint.hpp"
#include "scrub/scrub.hpp"
#include "tools/failure.hpp"
#include "tools_redact/redact.hpp"
#include "workflow/failure.hpp"
#include "sys/fd.hpp"
#include "storage/writer.hpp"

namespace rudivedava::cli {

Error invalid_input(std::string message) { return Error(invalid_input_code, std::move(message), Category::usage); }

namespace {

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

std::int32_t status_of_word(std::string_view word) { return ::rudivedava::error_code::status_of_word(word); }

namespace {

// A workflow failure counts only as the failure itself, perhaps under
// plain context texts: never when another coded failure wraps it.
const workflow::WorkflowFailure* outermost_workflow(const Error& failure) {
  for (const auto& l : failure.chain()) {
    if (l.code == nullptr) continue;
    if (!l.has(workflow::WorkflowFailure::code) || !l.record) return nullptr;
    return static_cast<const workflow::WorkflowFailure*>(l.record.get());
  }
  return nullptr;
}

}  // namespace

ErrorCodeWord error_code(const Error& failure) { return ::rudivedava::error_code::classify(failure); }

FailureReport describe_failure(const Error& failure, const std::optional<std::string>& output) {
  FailureReport r;
  r.code = error_code(failure);
  const auto* provider = failure.record<::rudivedava::assistant::http::ProviderError>();
  const auto* check = failure.record<::rudivedava::tools::exec::CheckFailure>();
  const auto* plan = failure.record<::rudivedava::tools::exec::PlanFailure>();
  const auto* confirm = failure.record<tools::ToolsConfirmationRequired>();
  const auto* task = failure.record<assistant::AssistantTaskFailure>();
  const auto* flow = outermost_workflow(failure);

  std::string message;
  if (provider != nullptr) {
    message = provider->text();
  } else if (check != nullptr) {
    message = check->text();
  } else if (plan != nullptr) {
    message = ::rudivedava::tools::exec::PlanFailure::text(failure);
  } else if (confirm != nullptr) {
    message = confirm->text();
  } else if (task != nullptr) {
    message = task->message;
  } else if (flow != nullptr) {
    message = ::rudivedava::error_code::text_from(failure, workflow::WorkflowFailure::code);
  } else {
    message = failure.text();
  }
  r.message = scrub::scrubbed(message);
  const std::optional<std::string> hint = output ? exists_hint(failure, *output) : std::nullopt;

  json::Value details = nullptr;
  if (task != nullptr) {
    details = task->details();
  } else if (check != nullptr) {
    details = check->details();
  } else if (plan != nullptr) {
    details = plan->details();
  } else if (confirm != nullptr) {
    details = confirm->details();
  } else if (flow != nullptr) {
    details = flow->result();
  }
  if (provider != nullptr) {
    // The provider's entries go over the task's details, which keep their
    // own shape when they are not an object.
    if (task == nullptr || details.is_object()) {
      if (!details.is_object()) details = json::Value::object();
      const json::Value entries = provider->details();
      for (const auto& [key, value] : entries.items()) details[key] = value;
    }
  }
  if (hint) {
    if (!details.is_object()) details = json::Value::object();
    details["hint"] = *hint;
  }
  r.details = std::move(details);

  if (task != nullptr) {
    r.task_report = true;
    r.human = "rudivedava: " + r.message + "\n";
  } else if (check != nullptr) {
    for (const auto& s : check->issues_by_step) {
      for (const auto& issue : s.issues) {
        r.human += "rudivedava: step " + std::to_string(s.step);
        if (issue.field) r.human += " (" + *issue.field + ")";
        r.human += ": " + ::rudivedava::tools::redact::for_output_text(issue.message) + "\n";
      }
    }
  } else {
    // A confirmation says first why it is needed.
    if (confirm != nullptr) r.human = confirm->reason_lines();
    r.human += "rudivedava: " + r.message + "\n";
    if (hint) r.human += "rudivedava: to keep both, " + *hint + "\n";
  }
  return r;
}

int report_failure(const Error& failure, bool json, const std::optional<std::string>& output) {
  if (failure.has(own_stream_closed_code) || failure.has(interrupted_code)) return 0;
  const FailureReport r = describe_failure(failure, output);
  try {
    if (json) {
      write_json(error_envelope(r.code.word, r.message, r.details));
    } else {
      if (r.task_report) {
        try {
          failure.record<assistant::AssistantTaskFailure>()->print_human();
        } catch (const std::exception&) {
          // The message line below still says what failed.
        }
      }
      if (!r.human.empty()) write_stderr(r.human);
    }
  } catch (const std::exception&) {
    // The status stays the failure's.
  }
  return r.code.status;
}

std::optional<std::string> exists_hint(const Error& failure, std::string_view output) {
  if (!storage::is_output_exists(failure)) return std::nullopt;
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

// What people read passes one escape: texts from models, cameras and peers
// reach these lines, and a terminal obeys the controls they may carry.
namespace {

// Most of it needs no escape and is written without a copy.
void write_shown(int fd, std::string_view text) {
  if (context::text::shown_as_is(text)) {
    write_fd(fd, text);
  } else {
    write_fd(fd, context::text::escape_controls(text));
  }
}

}  // namespace

void write_stdout(std::string_view text) { write_shown(STDOUT_FILENO, text); }
void write_stderr(std::string_view text) { write_shown(STDERR_FILENO, text); }
void write_stdout_bytes(std::string_view bytes) { write_fd(STDOUT_FILENO, bytes); }

void write_json(const json::Value& document) {
  std::string text = json::dump(document);
  text.push_back('\n');
  write_stdout_bytes(text);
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
