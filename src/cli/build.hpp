#pragma once
// Small builders for declaring arguments: the grammar reads as a list of
// options with their rules rather than as field assignments.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cli/parser.hpp"

namespace rudivedava::cli::build {

class A {
 public:
  explicit A(Arg a) : a_(std::move(a)) {}
  A&& required() && { return a_.required = true, std::move(*this); }
  A&& required_unless(std::initializer_list<const char*> ids) && {
    a_.required = true;
    for (const char* id : ids) a_.required_unless.emplace_back(id);
    return std::move(*this);
  }
  A&& byte_path() && { return a_.bytes = true, std::move(*this); }
  A&& many() && { return a_.multiple = true, std::move(*this); }
  A&& delimited() && {
    a_.multiple = true;
    a_.value_delimiter = ',';
    return std::move(*this);
  }
  A&& short_flag(char c) && { return a_.short_flag = c, std::move(*this); }
  A&& value_name(std::string v) && { return a_.value_name = std::move(v), std::move(*this); }
  A&& long_flag(std::string v) && { return a_.long_flag = std::move(v), std::move(*this); }
  A&& default_value(std::string v) && { return a_.default_value = std::move(v), std::move(*this); }
  A&& env(std::string v) && { return a_.env = std::move(v), std::move(*this); }
  // The variable's value stays out of help: it holds a secret.
  A&& hide_env_value() && { return a_.hide_env_value = true, std::move(*this); }
  A&& check(ValueCheck c) && { return a_.check = std::move(c), std::move(*this); }
  A&& values(std::vector<PossibleValue> v) && { return a_.values = std::move(v), std::move(*this); }
  A&& conflicts(std::initializer_list<const char*> ids) && {
    for (const char* id : ids) a_.conflicts.emplace_back(id);
    return std::move(*this);
  }
  A&& requires_ids(std::initializer_list<const char*> ids) && {
    for (const char* id : ids) a_.requires_ids.emplace_back(id);
    return std::move(*this);
  }
  operator Arg() && { return std::move(a_); }  // NOLINT(google-explicit-constructor): the point of the builder

 private:
  Arg a_;
};

// "--max-space <MAX_SPACE>" for the id max_space.
A option(std::string id, std::string help = {});
// "--dry-run" for the id dry_run: a switch.
A flag(std::string id, std::string help = {});
// A positional shown as <VALUE_NAME>.
A positional(std::string id, std::string value_name, std::string help = {});

// Plain words, in their listed order, without help of their own.
std::vector<PossibleValue> words(std::initializer_list<const char*> names);

// A command with its about text and arguments.
CommandDef command(std::string name, std::string about, std::vector<Arg> args = {});
// A command that needs one of its subcommands (alone, it shows its help as
// a usage error).
CommandDef group(std::string name, std::string about, std::vector<CommandDef> commands);

// Value checks: nothing when the text is accepted, else the reason.
// Unsigned decimal digits after at most one "+", within lo..hi.
ValueCheck unsigned_in(std::uint64_t lo, std::uint64_t hi);
// A signed decimal number within lo..hi.
ValueCheck signed_in(std::int64_t lo, std::int64_t hi);
// A decimal floating-point number.
std::optional<std::string> check_f64(std::string_view text);
// An IP address with a port ("127.0.0.1:8787", "[::1]:8787").
std::optional<std::string> check_socket_address(std::string_view text);
// An IPv4 address.
std::optional<std::string> check_ipv4(std::string_view text);
// Refuses the empty text (for paths that must name something).
std::optional<std::string> check_not_empty(std::string_view text);

}  // namespace rudivedava::cli::build
