#pragma once
// The command-line parser. The command tree is data: every command with its
// arguments, value checks, possible values, environment fallbacks,
// conflicts, headings and texts. Parsing, help, usage lines, structured
// parse errors, completions and the contract's description all read this
// one definition.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rudivedava::session {
enum class Op : std::uint8_t;
}

namespace rudivedava::cli {

// A value check: nothing when the text is accepted, else the reason.
using ValueCheck = std::function<std::optional<std::string>(std::string_view)>;

struct PossibleValue {
  std::string name;
  std::string help;
  std::vector<std::string> aliases;  // accepted, never listed
  bool hidden = false;
};

struct Arg {
  std::string id;
  std::string long_flag;  // without "--"; empty for a positional
  char short_flag = 0;
  std::string value_name;  // empty: a switch (or a positional named by id)
  std::string help;
  std::string heading;  // empty: the general options section
  bool positional = false;
  bool required = false;
  bool multiple = false;     // repeatable option, or a positional taking the rest
  bool global = false;       // accepted after any subcommand, lands at its own level
  bool bytes = false;        // a path: any bytes, not only UTF-8
  bool hide_env_value = false;
  std::optional<std::string> default_value;
  std::string env;  // environment fallback
  std::vector<PossibleValue> values;
  ValueCheck check;
  std::vector<std::string> conflicts;  // ids
  std::vector<std::string> requires_ids;  // ids that must be given with this one
  char value_delimiter = 0;  // one occurrence may carry several values ("csv,json")
  std::vector<std::string> required_unless;  // required unless one of these ids is given

  bool takes_value() const { return positional || !value_name.empty(); }
  // "--camera <CAMERA>", "-c", "<FILE>".
  std::string display() const;
};

struct CommandDef {
  std::string name;
  std::vector<std::string> aliases;
  std::string about;
  std::string long_about;
  std::string after_help;
  std::string version;  // non-empty only at the root: adds -V/--version
  std::vector<Arg> args;
  std::vector<CommandDef> commands;
  bool subcommand_required = false;
  bool help_subcommand = false;  // the automatic `help` subcommand (root only)

  // The session operations the command sends for itself, its own first.
  // The first one's row tells whether the command looks its camera up in a
  // running session, and whether it can open a temporary session for a
  // --camera; `rpc` prints replies to any of them as this command's.
  std::vector<session::Op> sends;
  bool prints_replies = true;  // false: `rpc` replies to them keep their own printers
  bool needs_session = false;  // refused without a running session
  bool about_camera = false;   // looks its camera up though its operation need not name one

  const CommandDef* find(std::string_view name_or_alias) const;
  const Arg* arg(std::string_view id) const;
};

// What one command level of a parse holds: values by id in command-line
// order, where they came from, the command's place among its parent's,
// and the chosen subcommand.
struct Matches {
  enum class Source { command_line, environment, default_value };
  struct Entry {
    std::vector<std::string> values;  // empty for a switch given
    Source source = Source::command_line;
  };
  std::string name;  // the command's canonical name
  std::size_t place = 0;  // its place among its parent's commands: its row
  std::map<std::string, Entry, std::less<>> entries;
  std::unique_ptr<Matches> sub;

  bool has(std::string_view id) const { return entries.find(id) != entries.end(); }
  bool flag(std::string_view id) const { return has(id); }
  std::optional<std::string> value(std::string_view id) const;
  std::vector<std::string> values(std::string_view id) const;
};

enum class ParseErrorKind {
  unknown_argument,
  invalid_subcommand,
  invalid_value,
  value_validation,
  invalid_utf8,
  missing_value,
  missing_required_argument,
  argument_conflict,
  missing_subcommand,
  // A group given with nothing after it: its help is the error.
  display_help_on_missing_argument_or_subcommand,
  unexpected_value,
  too_many_values,
};
std::string_view kind_word(ParseErrorKind kind);

struct ParseError {
  ParseErrorKind kind;
  std::string message;  // one sentence, or the group's help when it was given alone
  // Close subcommands, then close arguments, then close values, each in the
  // order they were found.
  std::vector<std::string> suggestions;
  std::optional<std::string> invalid;
  std::vector<std::string> valid_values;
  std::string usage;  // "Usage: rudivedava capture [OPTIONS] --output <OUTPUT>"
  std::string help_hint;  // "rudivedava capture --help"
  // The text for people: "error: ...", the tip, the usage, where to look.
  std::string render() const;
};

// Help or version text to print on standard output, status 0.
struct Display {
  std::string text;
};

using ParseOutcome = std::variant<Matches, Display, ParseError>;
using Environment = std::function<std::optional<std::string>(std::string_view)>;

// Parses the arguments after the program name.
ParseOutcome parse(const CommandDef& root, const std::vector<std::string>& args, const Environment& env);

// Long help answers --help, short help -h.
enum class HelpLength : std::uint8_t { short_help, long_help };

// Whether an argument's description shows the value its environment
// variable has in this process.
enum class EnvValue : std::uint8_t { shown, left_out };

// An argument's help with what the help screen adds to it: its environment
// variable, its default and its possible values (in long help each
// described value on a line of its own with what it means).
std::string describe(const Arg& a, HelpLength length, EnvValue env_value);

// Help of the command at `path` (names from the root's children down),
// wrapped to `width` columns.
std::string render_help(const CommandDef& root, const std::vector<const CommandDef*>& path, HelpLength length,
                        std::size_t width);
std::string usage_line(const std::vector<const CommandDef*>& chain);

// The width of the terminal on standard output, else $COLUMNS, else 100.
std::size_t terminal_width();

// The environment of this process.
std::optional<std::string> process_env(std::string_view name);

}  // namespace rudivedava::cli
