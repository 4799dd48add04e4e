/*
 * Checks an assistant command line and gathers what its handler needs, before any task or provider
 * work starts. prepare runs the checks shared by the subcommands, loads the saved settings, then
 * dispatches on the subcommand to fill an AssistantPrepared. Options from the command line are
 * laid over copies of the saved values, and the merged result is validated as a whole. A refusal
 * is an exception that names the option at fault, so a returned value has passed the checks of its
 * subcommand. Nothing here writes settings to disk; changes live in the returned object.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string_view>
#include <utility>

#include "assistant/log/log.hpp"
#include "assistant/prompt/prompt.hpp"
#include "assistant/run/scope.hpp"
#include "assistant/settings/store.hpp"
#include "cli/assistant/assistant.hpp"
#include "match/match.hpp"
#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "cli/tools/assistant_arguments.hpp"
#include "ipc/descriptor.hpp"
#include "media/encoder.hpp"
#include "scheduling/time.hpp"
#include "storage/policy.hpp"
#include "sys/fd.hpp"
#include "sys/stdin.hpp"
#include "sys/text.hpp"
#include "tools/exec/plan.hpp"
#include "tools/failure.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::assistant {

namespace {

namespace redact = ::rudivedava::tools::redact;
using ra::limits_defaults::Limits;
using A = AssistantCommand;

constexpr std::string_view kDuration = "Use a duration such as 30s, 15m or 2h.";
constexpr std::string_view kNoProvider = "Choose a provider with rudivedava assistant use PROVIDER, or pass --provider.";
constexpr std::string_view kAppleKey = "Apple Intelligence does not use an API key.";
// The limit is in bytes, while the refusal in request_text speaks of 4,000 characters. A UTF-8
// character takes at most 4 bytes, so 4,000 * 4 = 16,000 bytes hold any text of that length.
constexpr std::size_t kMaxRequestBytes = 16'000;

// Being noreturn, this lets functions such as choose_provider and bytes_option end on a refusal
// without a return value.
[[noreturn]] void refuse(std::string_view field, std::string_view message) {
  throw redacted_error(field, std::string(message));
}

// The front end's checks every subcommand gets, each on its own field.
void common_checks(const Invocation& cli, const AssistantCommand& command) {
  // Only the run subcommand may be combined with the global camera option; for the others it is
  // refused, not ignored.
  if (cli.camera && !std::holds_alternative<A::Run>(command.value)) {
    refuse("camera", "Use camera IDs in the request, or assistant run --camera ID; omit the global --camera.");
  }
  // Rethrows an Error from a shared validator under the option's own field, since the validator
  // does not know which option it was called for. Other exception types pass through unchanged.
  auto check = [](std::string_view field, auto&& body) {
    try {
      body();
    } catch (const Error& e) {
      refuse(field, e.text());
    }
  };
  check("actor", [&] { caller_actor(cli).validate(); });
  check("hwaccel", [&] { media::validate_hwaccel(cli.hwaccel); });
  // Both ends are allowed: 1 and 60000 pass, 0 and 60001 are refused.
  if (cli.timeout_ms < 1 || cli.timeout_ms > 60000) refuse("timeout_ms", "timeout must be 1..60000 milliseconds");
  if (cli.session) check("session", [&] { ipc::validate_name(*cli.session); });
  if (cli.request_timeout && !scheduling::parse_duration(*cli.request_timeout)) refuse("request_timeout", kDuration);
}

// Warnings do not stop the load: each is redacted and written to standard error, and the settings
// are returned all the same.
ra::settings::Settings load_settings() {
  ra::settings::LoadedSettings loaded = ra::settings::load();
  for (const auto& warning : loaded.warnings) {
    try {
      write_stderr("rudivedava: " + redact::for_output_text(warning) + "\n");
    } catch (const std::exception&) {
      // A closed standard error does not stop the command.
    }
  }
  // A member of a local is not moved implicitly on return, so without std::move the settings would
  // be copied.
  return std::move(loaded.settings);
}

bool accepts(ProviderId provider, std::string_view setting) {
  for (std::string_view s : ra::provider::entry(provider).settings) {
    if (s == setting) return true;
  }
  return false;
}

// Reads until end of input or one byte past the limit, whichever comes first. That extra byte lets
// request_text tell a text that is too long from one that fits exactly, while memory stays bounded
// on endless input.
std::string read_request_fd(int fd) {
  std::string text;
  char buf[4096];
  while (text.size() <= kMaxRequestBytes) {
    // With 16,000 bytes already held, want is min(4096, 1) = 1. If that byte arrives the size
    // becomes 16,001 and the loop ends; if the input is at its end, the text is exactly at the
    // limit and is accepted.
    const std::size_t want = std::min(sizeof buf, kMaxRequestBytes + 1 - text.size());
    const ssize_t n = sys::restart_interrupted([&] { return ::read(fd, buf, want); });
    // Opening a directory for reading succeeds and only the read fails, so that mistake is
    // reported here and not at the open.
    if (n < 0) refuse("prompt_file", "Read a UTF-8 request file.");
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

std::uint64_t duration_option(const std::string& text, std::string_view field) {
  auto ms = scheduling::parse_duration(text);
  if (!ms) refuse(field, kDuration);
  return *ms;
}

std::uint64_t bytes_option(const std::string& text, std::string_view field) {
  try {
    return storage::parse_bytes(text);
  } catch (const Error& e) {
    refuse(field, e.message());
  }
}

// The field of each range message of the limits check.
std::string_view limit_field(std::string_view message) {
  static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
      {"round limit", "max_rounds"},
      {"time limit", "max_time"},
      {"input-token limit", "max_input_tokens"},
      {"output-token limit", "max_output_tokens"},
      {"cost limit", "max_cost"},
      {"image limit", "max_images"},
      {"capture limit", "max_captures"},
      {"positive data limit", "max_size"},
      {"recording limit", "max_recordings"},
      {"recording-duration limit", "max_recording"},
      {"settings-change limit", "max_setting_changes"},
      {"consecutive-error limit", "max_consecutive_errors"},
      {"identical-call limit", "max_identical_calls"},
      {"approval timeout", "approval_timeout"},
      {"between model rounds", "min_round_interval"},
  };
  for (const auto& [words, field] : kFields) {
    if (message.find(words) != std::string_view::npos) return field;
  }
  return "limits";
}

void prepare_ask(const Cli&, const A::Ask& ask, AssistantPrepared& out) {
  out.request = request_text(ask.request);
  out.provider = provider_hint(out.settings.provider, ask.provider);
  if (ask.model) {
    // The model override is tried on a copy, so it is validated together with the saved options of
    // that provider while out.settings keeps the saved model.
    ProviderSettings changed = out.settings.provider_settings(*out.provider);
    changed.model = *ask.model;
    provider_settings(*out.provider, changed);
  }
  // An absent list is fine, but a list that was given must name at least one tool, and action
  // tools only.
  if (ask.allow_tools && (ask.allow_tools->empty() || any_non_action_tool(*ask.allow_tools))) {
    refuse("allow_tools", "List action-tool names from rudivedava tools list.");
  }
  if (ask.plan_out) output_file(*ask.plan_out, "plan_out");
}

void prepare_run(const Cli& cli, const A::Run& run, AssistantPrepared& out) {
  out.request = request_text(run.request);
  // This scope exists only to be validated early; task_request builds the one that the task
  // receives.
  ra::run::RunScope scope;
  scope.cameras = run.camera;
  scope.destinations = run.destination;
  scope.dataset = run.dataset;
  scope.allow_data = run.allow_data;
  if (auto valid = scope.validate(); !valid) throw camera_scope_error(valid.error());
  // Asking needs someone at the terminal. When the option is absent nothing is refused here, and
  // run_task picks the approver from the same terminal test.
  if (run.approvals && *run.approvals == "ask" && !interactive_terminal()) {
    refuse("approvals", "Use --approvals deny without an interactive terminal.");
  }
  if (!out.settings.provider) refuse("provider", kNoProvider);
  out.provider = out.settings.provider;
  Limits limits = task_limits_from_args(out.settings.autonomy.limits, run.limits);
  // Tested after the merge, so a cost limit that comes from the saved settings needs prices just
  // as one from the command line does. The prices looked up are those of the saved model, or of
  // the provider's default model when none is saved.
  if (limits.max_cost_usd) {
    const ProviderSettings saved = out.settings.provider_settings(*out.provider);
    const std::string model = saved.model.value_or(std::string(ra::provider::entry(*out.provider).default_model));
    if (!out.settings.model_prices(*out.provider, model)) {
      refuse("max_cost", "Set prices for this model before choosing an estimated cost limit.");
    }
  }
  out.limits = limits;
  // output_file refuses "-", which open_events accepts as standard error, so the path is filtered
  // before the check.
  if (const auto events = path_unless_dash(run.events)) output_file(*events, "events");
  if (cli.direct) refuse("direct", "An assistant task needs a running session; omit --direct.");
}

}  // namespace

// Standard output is left out of the test, so redirecting the result to a file still counts as
// interactive.
bool interactive_terminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

ProviderId choose_provider(std::string_view text) {
  if (auto id = ProviderId::from_text(text)) return *id;
  refuse("provider", "Choose a provider ID from assistant providers.");
}

// A provider named on the command line wins over the saved one. A wrong name is refused and does
// not fall back to the saved provider.
ProviderId provider_hint(std::optional<ProviderId> saved, const std::optional<std::string>& requested) {
  if (requested) return choose_provider(*requested);
  if (saved) return *saved;
  refuse("provider", kNoProvider);
}

// Returns quietly when the settings are valid. Otherwise all errors are thrown together in one
// failure, filed under step 1, so the user sees every bad field at once.
void provider_settings(ProviderId provider, const ProviderSettings& settings) {
  const auto errors = ProviderSettings::validate(settings, provider);
  if (errors.empty()) return;
  ::rudivedava::tools::exec::CheckFailure failure;
  std::vector<::rudivedava::tools::Issue> issues;
  for (const auto& e : errors) issues.push_back(::rudivedava::tools::issue_for_field(e.field, e.message));
  failure.issues_by_step.push_back({1, std::move(issues)});
  failure.checked = json::Value::array();
  throw ::rudivedava::tools::exec::CheckFailure::error(std::move(failure));
}

// Works on its own copy of the saved settings: options that were given replace the saved values,
// the rest stay. The whole is validated at the end, because a new value may not fit with one that
// was kept.
ProviderSettings provider_settings_from_args(ProviderId provider, ProviderSettings saved, const A::ProviderArgs& options) {
  // Each row pairs an option with the setting it replaces. The pointers refer to the two
  // parameters, so the table must not outlive this call.
  const std::pair<std::string_view, std::pair<const std::optional<std::string>*, std::optional<std::string>*>> texts[] = {
      {"model", {&options.model, &saved.model}},
      {"base_url", {&options.base_url, &saved.base_url}},
      {"account_id", {&options.account_id, &saved.account_id}},
      {"gateway_id", {&options.gateway_id, &saved.gateway_id}},
      {"region", {&options.region, &saved.region}},
      {"profile", {&options.profile, &saved.profile}},
      {"project", {&options.project, &saved.project}},
      {"location", {&options.location, &saved.location}},
      {"endpoint", {&options.endpoint, &saved.endpoint}},
  };
  for (const auto& [name, slots] : texts) {
    const auto& [given, kept] = slots;
    // This tests whether the option was given, not its text, so an empty string still replaces the
    // saved value.
    if (!*given) continue;
    // The model is exempt from the lookup in the provider's list; the other names must appear
    // there. A region given for a provider that does not list "region" is refused on the field
    // "region".
    if (name != "model" && !accepts(provider, name)) refuse(name, "This provider does not use this setting.");
    *kept = **given;
  }
  if (options.effort) {
    using ra::provider::Effort;
    if (*options.effort == "low") {
      saved.effort = Effort::low;
    } else if (*options.effort == "medium") {
      saved.effort = Effort::medium;
    } else if (*options.effort == "high") {
      saved.effort = Effort::high;
    } else {
      refuse("effort", "Choose low, medium or high effort.");
    }
  }
  if (options.vision) {
    using ra::provider::VisionSetting;
    if (*options.vision == "auto") {
      saved.vision = VisionSetting::automatic;
    } else if (*options.vision == "on") {
      saved.vision = VisionSetting::on;
    } else if (*options.vision == "off") {
      saved.vision = VisionSetting::off;
    } else {
      refuse("vision", "Choose auto, on or off.");
    }
  }
  provider_settings(provider, saved);
  return saved;
}

// Takes the request from the command-line words, joined by single spaces, from standard input for
// "-", or from a file. Every source ends in validate_prompt, including the empty text that results
// when neither words nor a file are given.
std::string request_text(const A::PromptArgs& request) {
  if (!request.prompt.empty() && request.prompt_file) refuse("prompt_file", "Use request text or --prompt-file, not both.");
  std::string text;
  if (!request.prompt_file) {
    for (std::size_t i = 0; i < request.prompt.size(); ++i) {
      if (i > 0) text += ' ';
      text += request.prompt[i];
    }
  } else if (*request.prompt_file == "-") {
    // The lock is held until the read is complete, so that another user of the lock cannot take
    // part of the input.
    const auto held = sys::lock_stdin();
    text = read_request_fd(STDIN_FILENO);
  } else {
    sys::Fd fd(::open(request.prompt_file->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) refuse("prompt_file", "Open a readable UTF-8 request file.");
    text = read_request_fd(fd.get());
  }
  if (request.prompt_file) {
    // Size comes before encoding: a text cut off at 16,001 bytes may end inside a character and
    // would otherwise be reported as bad UTF-8.
    if (text.size() > kMaxRequestBytes) refuse("prompt", "Keep the request within 4,000 characters.");
    if (!utf8::is_valid(text)) refuse("prompt_file", "Use UTF-8 request text.");
  }
  if (auto valid = ra::prompt::validate_prompt(text); !valid) refuse("prompt", valid.error().message());
  return text;
}

// Checks the path early and creates nothing. For an event file, open_events does the creating
// later, and its exclusive open still fails if the name has been taken in between.
void output_file(const std::filesystem::path& path, std::string_view field) {
  if (path.empty() || path == "-") refuse(field, "Choose a new local file path.");
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link also counts as an existing file.
  if (::lstat(path.c_str(), &st) == 0) refuse(field, "Choose a new file; existing files are never overwritten.");
  // A missing parent directory gives ENOENT as well, so that case passes here and is caught by the
  // directory check below.
  if (errno != ENOENT) refuse(field, "Choose a writable local file path.");
  std::filesystem::path parent = path.parent_path();
  // A bare name such as "events.jsonl" has an empty parent path, which stands for the current
  // directory.
  if (parent.empty()) parent = ".";
  struct stat dir {};
  if (::stat(parent.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || (dir.st_mode & 0222) == 0) {
    refuse(field, "Choose a new file in an existing writable directory.");
  }
}

// Lays the given options over a copy of the saved limits and validates the result, so a saved
// value that is out of range is reported too. All messages go into one failure.
Limits task_limits_from_args(const Limits& saved, const A::LimitArgs& o) {
  Limits limits = saved;
  if (o.max_rounds) limits.max_rounds = *o.max_rounds;
  if (o.max_time) limits.max_wall_ms = duration_option(*o.max_time, "max_time");
  if (o.max_cost) limits.max_cost_usd = *o.max_cost;
  if (o.max_input_tokens) limits.max_input_tokens = *o.max_input_tokens;
  if (o.max_output_tokens) limits.max_output_tokens = *o.max_output_tokens;
  if (o.max_images) limits.max_images = *o.max_images;
  if (o.max_captures) limits.max_captures = *o.max_captures;
  if (o.max_size) limits.max_bytes = bytes_option(*o.max_size, "max_size");
  if (o.max_recordings) limits.max_recordings = *o.max_recordings;
  if (o.max_recording) limits.max_recording_ms = duration_option(*o.max_recording, "max_recording");
  if (o.approval_timeout) limits.approval_timeout_ms = duration_option(*o.approval_timeout, "approval_timeout");
  if (o.max_data_size) {
    const std::string lowered = sys::ascii_lower(*o.max_data_size);
    // Zero is recognised here and does not go through parse_bytes: "0", "0B" and "0 b" all give 0
    // after lowering. Any other spelling is left to the parser.
    limits.max_data_bytes = lowered == "0" || lowered == "0b" || lowered == "0 b" ? 0 : bytes_option(*o.max_data_size, "max_data_size");
  }
  const std::vector<std::string> messages = Limits::validate(limits);
  if (messages.empty()) return limits;
  std::vector<::rudivedava::tools::Issue> issues;
  for (const auto& m : messages) {
    issues.push_back(::rudivedava::tools::issue_for_field(std::string(limit_field(m)), redact::for_output_text(m)));
  }
  ::rudivedava::tools::exec::CheckFailure failure;
  failure.issues_by_step.push_back({1, std::move(issues)});
  failure.checked = json::Value::array();
  throw ::rudivedava::tools::exec::CheckFailure::error(std::move(failure));
}

json::Value plan_issue_json(std::uint64_t step, const ::rudivedava::tools::Issue& issue) {
  json::Value out = ::rudivedava::tools::issue_json(issue);
  out["step"] = step;
  return out;
}

AssistantPrepared prepare(const Invocation& cli, const AssistantCommand& command) {
  // Runs before the settings are read, so a bad shared option is refused without touching them.
  common_checks(cli, command);
  AssistantPrepared out;
  out.settings = load_settings();
  using K = A::KeyCommand;
  match::match(
      command.value,
      [&](const A::Use& c) {
        const ProviderId id = choose_provider(c.provider);
        // The options are merged with those saved for the provider being chosen, which need not be
        // the provider in use now.
        ProviderSettings changed = provider_settings_from_args(id, out.settings.provider_settings(id), c.settings);
        if (auto refused = out.settings.set_provider_settings(id, std::move(changed))) refuse("provider", *refused);
        out.provider = id;
      },
      [&](const A::Key& c) {
        // The explicit reference return type keeps name pointing into command; a deduced type
        // would copy the string.
        const std::string& name = match::match(
            c.command.value, [](const match::OneOf<K::Set, K::Remove> auto& k) -> const std::string& { return k.provider; });
        const ProviderId id = choose_provider(name);
        if (ra::provider::entry(id).id == "apple_foundation_models") refuse("provider", kAppleKey);
        out.provider = id;
        match::match(
            c.command.value,
            [&](const K::Set&) {
              try {
                // The key is read only after the provider has been accepted, so nobody enters a
                // secret for a provider that is then refused. Removing a key reads no input.
                out.key = read_secret_stdin(sys::lock_stdin(), "provider key");
              } catch (const Error& e) {
                throw key_stdin_error(e);
              }
            },
            [](const K::Remove&) {});
      },
      [&](const A::Test& c) { out.provider = provider_hint(out.settings.provider, c.provider); },
      [&](const A::Ask& c) { prepare_ask(cli, c, out); }, [&](const A::Run& c) { prepare_run(cli, c, out); },
      [&](const A::Log& c) {
        if (!ra::log::valid_run_id(c.run_id)) refuse("run_id", "Choose a run ID from assistant runs.");
      },
      [](const match::OneOf<A::Providers, A::Runs> auto&) {});
  return out;
}

}  // namespace rudivedava::cli::assistant
