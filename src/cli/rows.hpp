#pragma once
// What a command does once parsed, carried on its row beside its grammar:
// the reader that makes its record from the parse and, at the top level
// (commands.cpp), the checks and operation it prepares before any session
// is contacted, the run, and the printer of its result for people (one
// for a reply as it came, for `rpc`: reply_printer). Every
// level of commands is a table of rows in the grammar's order, one per
// alternative of the level's record variant, so nothing routes by command
// name: the parse's place at a level is its row, and its row's place is
// its record's place in the variant.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/assistant/prepared.hpp"
#include "cli/invocation.hpp"
#include "cli/tools/prepared.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::cli {

// The prepared work of `tools` and `assistant`, which the run takes once.
// The assistant's is typed: it may hold a key, never a JSON value.
using ToolsSlot = std::optional<tools::ToolsPrepared>;
using AssistantSlot = std::optional<assistant::AssistantPrepared>;

// What prepare hands to run: the one session operation, checked, when the
// command's work is one, or the prepared work of tools and assistant.
struct Prepared {
  std::optional<session::CheckedCommand> operation;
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
  // A switch the grammar cannot require: given, or the usage error.
  bool required_flag(std::string_view id) const;

 private:
  const Matches& m_;
};

// The rows of one level of commands: row i reads, and does the work of,
// the level's command i, whose record is alternative i of V.
template <class V, class Row, std::size_t N>
struct Rows {
  static_assert(std::variant_size_v<V> == N, "one row per record, in the grammar's order");
  std::array<Row, N> rows;

  const Row& of(const V& record) const { return rows[record.index()]; }

  // The record of the command `m` holds, by the row at its place.
  V read(const Matches& m) const {
    if (m.place >= N) throw Error("no row for the command " + m.name);
    V record = rows[m.place].read(Take(m));
    // A reader that makes another row's record would run that row's work.
    if (record.index() != m.place) throw Error("the reader of " + m.name + " made another command's record");
    return record;
  }
};

// A level's rows, as many as the list has; the count must be V's.
template <class V, class Row, std::size_t N>
constexpr Rows<V, Row, N> rows_of(const Row (&list)[N]) {
  return {std::to_array(list)};
}

// The row of a level whose work is the same whatever its command.
template <class V>
struct ReadRow {
  V (*read)(const Take&) = nullptr;
};

// The matches of the subcommand a level requires.
const Matches& sub_of(const Matches& m);

// The value a word of a closed list stands for. The grammar has refused
// every other word already, so a word missing here is a table that lags
// behind its grammar: it is refused, never read as some other value.
template <class E>
E word_of(std::string_view word, std::initializer_list<std::pair<const char*, E>> table) {
  for (const auto& [w, e] : table) {
    if (word == w) return e;
  }
  throw Error("no value for the word " + std::string(word));
}

// A command's behaviour. `prepare` runs after the checks every command
// shares (unless `own_checks`), may refuse, and may leave the operation;
// `run` does the work and prints through print_human; `print` writes the
// people's text of a result and returns false to leave it to the printer
// that goes by the result's shape (sessions, files, features, JSON). A run
// whose result is a record writes it through print_record, from the record
// itself, and its row has no `print`.
struct CommandRow {
  CommandRecord (*read)(const Take&) = nullptr;
  void (*prepare)(const Invocation&, Prepared&) = nullptr;
  void (*run)(const Invocation&, Prepared&) = nullptr;
  bool (*print)(const Invocation&, const json::Value&) = nullptr;
  bool own_checks = false;     // tools and assistant check their own way
  bool ignores_camera = false;  // --camera from the environment never reaches it
};

// The printer, on a row whose command sends T, of a reply to T that the
// row's run did not read itself (`rpc` hands it the session's reply as it
// came): read once as its record, and printed by F, as the run prints it.
template <session::Operation T, bool (*F)(const Invocation&, const session::reply_of<T>&)>
bool reply_printer(const Invocation& cli, const json::Value& result) {
  return F(cli, session::read_reply<T>(result));
}

// The row of the chosen command.
const CommandRow& row_of(const Command& command);

// The record of the command below the root's matches: its row's reader,
// with the names it was reached by.
Command read_command(const Matches& command);

// The readers of the commands that group subcommands, beside their
// grammar (groups.cpp, delegated.cpp).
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
