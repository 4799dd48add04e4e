#pragma once
// The pieces of the command tree, each completing one top-level command
// with its arguments or subcommands. Internal to the grammar.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/parser.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

void declare_capture(CommandDef& c);
void declare_cancel(CommandDef& c);
void declare_workflow(CommandDef& c);
void declare_onvif(CommandDef& c);
void declare_memory(CommandDef& c);
void declare_dataset(CommandDef& c);
void declare_destination(CommandDef& c);
void declare_storage(CommandDef& c);
void declare_simulate(CommandDef& c);
void declare_hub(CommandDef& c);
void declare_tools(CommandDef& c);
void declare_setup(CommandDef& c);
void declare_login(CommandDef& c);
void declare_resources(CommandDef& c);
void declare_assistant(CommandDef& c);

// How a command reaches a session (CommandDef::sends and its flags).
struct SessionUse {
  std::vector<session::Op> sends;
  bool needs_session = false;
  bool about_camera = false;
  bool prints_replies = true;
  void apply(CommandDef& c) const {
    c.sends = sends;
    c.needs_session = needs_session;
    c.about_camera = about_camera;
    c.prints_replies = prints_replies;
  }
};
// Sends these operations for itself; with a session it has, or only with
// a running one.
template <class... Ts>
SessionUse sends() {
  return {{session::op_of<Ts>...}};
}
template <class... Ts>
SessionUse sends_in_session() {
  return {{session::op_of<Ts>...}, true};
}

// The host of the release list the update check reads.
std::string release_host();

// A declared number's default text: 30 for 30.0, 1 for 1.
std::string number_text(double value);
std::string number_text(std::uint64_t value);

// The options capture and forward share after their own: --destination,
// --on-exists, --context and the three option groups; the help texts of
// --on-exists and --context differ between the two.
void add_output_tail(std::vector<Arg>& args, std::string on_exists_help, std::string context_help);

}  // namespace rudivedava::cli
