#pragma once
// The program's command-line definition and the record a parse yields.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "cli/parser.hpp"
#include "efficiency/efficiency.hpp"
#include "error/error.hpp"

namespace rudivedava::app {
class Services;
}
namespace rudivedava::camera {
class CheckedSelector;
}

namespace rudivedava::cli {

enum class ActorKind : std::uint8_t { human, agent };

struct Cli {
  bool json = false;
  std::optional<std::string> camera;
  std::optional<std::string> session;
  std::optional<std::string> actor;
  ActorKind actor_kind = ActorKind::human;
  bool direct = false;
  std::optional<std::string> request_timeout;
  std::uint64_t timeout_ms = 2000;
  bool simulate = false;
  std::string hwaccel = "auto";
  std::optional<efficiency::Mode> efficiency;
  std::optional<Command> command;

  // The whole definition: `rudivedava` with everything declare_arguments adds.
  static CommandDef definition();
  // The same, made once for the process.
  static const CommandDef& tree();
  static CommandDef& declare_arguments(CommandDef& root);
  // Throws a usage error naming the field when one that must hold a value
  // has none.
  static Cli from_parsed(const Matches& matches);
};

// A parsed command line as one run sees it, with the owner of the calling
// process, which is made only after parsing. The sessions this process
// opens take the owner's families, its efficiency decision (their workers'
// mode and refresh pace) and its settings (their own discovery).
struct Invocation : Cli {
  Invocation(Cli parsed, app::Services& services) : Cli(std::move(parsed)), services(services) {}
  app::Services& services;
  // --camera's shape check (camera::check_selector_shape), made on first
  // use and kept while --camera stays the same, so that checking the
  // command line parses it once. Throws Error; needs --camera.
  std::shared_ptr<const camera::CheckedSelector> shaped_camera() const;
  // --camera as its full check left it (camera::check_selector), handed to
  // the temporary session's connect so that it is neither parsed nor read
  // from the host again.
  std::shared_ptr<const camera::CheckedSelector> checked_camera;

 private:
  mutable std::shared_ptr<const camera::CheckedSelector> shaped_camera_;
};

// The `--request-timeout` check and the other duration options: the text
// unchanged when the duration rules accept it, else their reason.
std::optional<std::string> validate_duration_text(std::string_view text);

// The top-level commands, in declared order, each with its arguments or
// subcommands.
void declare_commands(CommandDef& root);

// Value checks: nothing when the text is accepted, else the reason.
std::optional<std::string> validate_time_text(std::string_view text);
std::optional<std::string> validate_size_text(std::string_view text);
std::optional<std::string> validate_max_age(std::string_view text);
std::optional<std::string> validate_context_pair(std::string_view text);
// "quality" 0, "balanced" 0.5, "frame-rate" and "speed" 1, or a number 0..1.
std::optional<double> parse_balance(std::string_view text);
ValueCheck balance_check();
// A memory address: decimal, or "0x" and hexadecimal digits; one "+" may
// precede the digits. The reason is the integer reader's.
Result<std::uint64_t, std::string> parse_address(std::string_view text);

// Option groups several commands share, appended in this order.
void add_storage_args(std::vector<Arg>& args);
void add_auto_args(std::vector<Arg>& args);
void add_dataset_arg(std::vector<Arg>& args);

// Runs a parsed command line for the process that owns its settings: the
// global options that tune the process (--hwaccel, --efficiency) are applied
// to it first; the host-side commands of this build run here; every other
// command answers that it is not available, with category unsupported.
void run(Cli cli, app::Services& services);
// The completion script the command names, on standard output; it needs no
// owner, so the entry writes it without making one.
void write_completions(const cmd::Completions& command);

}  // namespace rudivedava::cli
