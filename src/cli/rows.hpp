#pragma once
// What a top-level command does once parsed, carried on its row beside its
// grammar (commands.cpp): the reader that makes its record from the parse,
// the checks and operation it prepares before any session is contacted,
// the run, and the printer of its result for people. Nothing routes by
// command name: the record's place in `CommandRecord` is its row's place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/assistant/prepared.hpp"
#include "cli/cli.hpp"
#include "cli/tools/prepared.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

// The prepared work of `tools` and `assistant`, which the run takes once.
// The assistant's is typed: it may hold a key, never a JSON value.
using ToolsSlot = std::optional<tools::ToolsPrepared>;
using AssistantSlot = std::optional<assistant::AssistantPrepared>;

// What prepare hands to run: the one session operation, when the command's
// work is one, or the prepared work of tools and assistant.
struct Prepared {
  std::optional<session::SessionCommand> operation;
  ToolsSlot tools;
  AssistantSlot assistant;
};

// The values of one command level, by argument id. The grammar has checked
// every value, so reading cannot fail on a command line the parser
// accepted; a field that should hold a value and does not is the usage
// error the parser would give.
class Take {
 public:
  explicit Take(const Matches& m) : m_(m) {}
  const Matches& matches() const { return m_; }

  std::string text(std::string_view id) const;
  std::optional<std::string> opt_text(std::string_view id) const;
  std::vector<std::string> list(std::string_view id) const;
  std::optional<std::vector<std::string>> opt_list(std::string_view id) const;
  Path path(std::string_view id) const;
  std::optional<Path> opt_path(std::string_view id) const;
  bool flag(std::string_view id) const;
  std::uint64_t u64(std::string_view id) const;
  std::optional<std::uint64_t> opt_u64(std::string_view id) const;
  std::uint32_t u32(std::string_view id) const;
  std::optional<std::uint32_t> opt_u32(std::string_view id) const;
  std::uint16_t u16(std::string_view id) const;
  double f64(std::string_view id) const;
  std::optional<double> opt_f64(std::string_view id) const;
  std::optional<double> balance(std::string_view id) const;
  std::vector<KeyValue> pairs(std::string_view id) const;
  StorageArgs storage() const;
  AutoArgs auto_args() const;
  DatasetArg dataset() const;

 private:
  const Matches& m_;
};

// A command's behaviour. `prepare` runs after the checks every command
// shares (unless `own_checks`), may refuse, and may leave the operation;
// `run` does the work and prints through print_human; `print` writes the
// people's text of a result and returns false to leave it to the printer
// that goes by the result's shape (devices, features, files, JSON).
struct CommandRow {
  CommandRecord (*read)(const Take&) = nullptr;
  void (*prepare)(const Invocation&, Prepared&) = nullptr;
  void (*run)(const Invocation&, Prepared&) = nullptr;
  bool (*print)(const Invocation&, const json::Value&) = nullptr;
  bool own_checks = false;     // tools and assistant check their own way
  bool ignores_camera = false;  // --camera from the environment never reaches it
};

// The row of the chosen command.
const CommandRow& row_of(const Command& command);

// The record of the command below the root's matches: its row's reader,
// with the names it was reached by. None when the name is no command.
std::optional<Command> read_command(const Matches& command);

// The readers of the commands that group subcommands (extract.cpp).
WorkflowCommand read_workflow(const Take& t);
OnvifCommand read_onvif(const Take& t);
MemoryCommand read_memory(const Take& t);
DatasetCommand read_dataset(const Take& t);
DestinationCommand read_destination(const Take& t);
std::optional<StorageCommand> read_storage(const Take& t);
SimulationCommand read_simulation(const Take& t);
HubCommand read_hub(const Take& t);
ToolsCommand read_tools(const Take& t);
SetupCommand read_setup(const Take& t);
LoginCommand read_login(const Take& t);
std::optional<ResourcesCommand> read_resources(const Take& t);
AssistantCommand read_assistant(const Take& t);
// The records with their own field conversions.
cmd::Forward read_forward(const Take& t);
cmd::Capture read_capture(const Take& t);
cmd::Serve read_serve(const Take& t);
cmd::Completions read_completions(const Take& t);

// The runs of tools, assistant and completions (cli.cpp).
void run_tools(const Invocation& cli, Prepared& p);
void run_assistant(const Invocation& cli, Prepared& p);
void run_completions(const Invocation& cli, Prepared& p);

// A run that hands the command's record to a function of it.
template <class C, void (*F)(const Invocation&, const C&)>
void run_record(const Invocation& cli, Prepared&) {
  F(cli, *cli.command->get<C>());
}

}  // namespace rudivedava::cli
