#include "main/entry.hpp"

#include <variant>

#include "cli/invocation.hpp"
#include "cli/interrupt.hpp"
#include "cli/report.hpp"
#include "cli/usage_error.hpp"
#include "doctor/gpu.hpp"
#include "scrub/scrub.hpp"
#include "nvjpeg/nvjpeg.hpp"
#include "process/process.hpp"
#include "app/services.hpp"
#include "main/completion_script.hpp"
#include "engine/worker/worker.hpp"
#include "utf8/utf8.hpp"
#include "vajpeg/helper.hpp"

namespace rudivedava::app {

namespace {

void write_err_ignoring(std::string_view text) {
  try {
    cli::write_stderr(text);
  } catch (const std::exception&) {
    // Nobody is left to tell.
  }
}

std::string failure_text(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return error_text(e);
  } catch (...) {
    return "unknown failure";
  }
}

// A hidden mode's runner: success is status 0, a failure its prefixed text
// and status 1.
template <class F>
int run_mode(std::string_view prefix, F&& runner, std::string (*shown)(std::string_view) = nullptr) {
  try {
    runner();
    return 0;
  } catch (...) {
    const std::string text = failure_text(std::current_exception());
    write_err_ignoring(std::string(prefix) + (shown != nullptr ? shown(text) : text) + "\n");
    return 1;
  }
}

std::optional<int> route_hidden_mode(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const std::string& mode = args[1];
  if (mode == "__worker") {
    // Only the worker's text can hold a camera's or a hub's secret.
    return run_mode(
        "rudivedava worker: ",
        [&] {
          if (args.size() < 3) throw Error("missing shared ring");
          // The worker's owner, made as a command's is, before the worker
          // that uses it and released after it.
          Services services;
          engine::run_worker(args[2], services.families(), services.settings(), services.ledgers(), services.programs(),
                             services.accelerators());
        },
        scrub::scrubbed);
  }
  if (mode == "__gpu-probe") {
    return run_mode("rudivedava GPU probe: ", [] { doctor::run_gpu_probe(); });
  }
  if (mode == "__nvjpeg") return run_mode("rudivedava nvjpeg helper: ", [] { accel::run_nvjpeg_helper(); });
  if (mode == "__vajpeg") return run_mode("rudivedava VA-API JPEG helper: ", [] { vajpeg::run_helper(); });
  return std::nullopt;
}

int parse_failure(const cli::ParseError& e, bool json) {
  try {
    if (json) {
      cli::write_json(cli::clap_error_envelope(e));
    } else {
      cli::write_stderr(e.render());
    }
  } catch (const std::exception&) {
  }
  return 2;
}

// The output path the exists hint may name: capture's or forward's, unless
// it is standard output.
std::optional<std::string> kept_output(const cli::Cli& cli) {
  if (!cli.command) return std::nullopt;
  const std::string* output = nullptr;
  if (const auto* c = cli.command->get<cli::cmd::Capture>()) output = &c->output;
  if (const auto* f = cli.command->get<cli::cmd::Forward>()) output = &f->output;
  if (output == nullptr || *output == "-") return std::nullopt;
  return *output;
}

}  // namespace

bool json_mode(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--json") return true;
  }
  return false;
}

int main_entry(const std::vector<std::string>& args) {
  process::ignore_sigpipe();
  if (auto status = route_hidden_mode(args)) return *status;
  const bool json = json_mode(args);

  // The one definition of the run: parsing, the chosen command and the
  // completion scripts all read it.
  const cli::CommandDef& definition = cli::Cli::tree();
  const std::vector<std::string> words(args.empty() ? args.begin() : args.begin() + 1, args.end());
  auto outcome = cli::parse(definition, words, cli::process_env);
  if (auto* display = std::get_if<cli::Display>(&outcome)) {
    try {
      cli::write_stdout(display->text);
    } catch (const std::exception&) {
      // A reader that stopped early (`--help | head -1`) is no failure.
    }
    return 0;
  }
  if (auto* error = std::get_if<cli::ParseError>(&outcome)) return parse_failure(*error, json);

  cli::Cli parsed;
  try {
    parsed = cli::Cli::from_parsed(std::get<cli::Matches>(outcome));
  } catch (const Error& e) {
    cli::ParseError pe{cli::ParseErrorKind::missing_required_argument, e.message(), {}, std::nullopt, {}, cli::usage_line({&definition}),
                       "rudivedava --help"};
    return parse_failure(pe, json);
  }
  const std::optional<std::string> output = kept_output(parsed);

  // The process's owner lives from here until the command has returned;
  // its threads stop before the status is reported.
  // Signal handling outlives it, so a Ctrl-C while they stop is still the
  // command's.
  auto attempt = [](auto&& body) -> std::optional<Error> {
    try {
      body();
    } catch (const Error& e) {
      return e;
    } catch (const std::exception& e) {
      return Error(error_text(e));
    }
    return std::nullopt;
  };
  std::optional<Error> failure;
  {
    cli::Interrupts interrupts;
    if (const auto* completions = parsed.command ? parsed.command->get<cli::cmd::Completions>() : nullptr) {
      // A completion script is the definition alone: like the help, it
      // needs nothing of the owner (settings, host samples, its threads).
      // The bash one, which shells load at every start, was made at build
      // time.
      failure = attempt([&] {
        if (completions->shell == cli::Shell::bash) {
          cli::write_stdout(kBashCompletionScript);
        } else {
          cli::write_completions(*completions);
        }
      });
    } else {
      Services services;
      failure = attempt([&] { cli::run(std::move(parsed), services); });
    }
  }
  if (!failure) return 0;
  return cli::report_failure(*failure, json, output);
}

}  // namespace rudivedava::app
