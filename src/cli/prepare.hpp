#pragma once
// Everything a command line can be refused for without a camera, a session,
// a network or a file write, checked before the dispatcher attaches to a
// session; for commands whose work is one session operation, that
// operation, built and validated as a session would.

#include <optional>
#include <string_view>

#include "cli/invocation.hpp"
#include "cli/rows.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

// The checks every command shares (but those with their own), then the
// command row's: the prepared operation, or none when the command builds or
// runs what it needs itself. Throws the first refusal.
std::optional<session::CheckedCommand> prepare_command(const Invocation& cli, ToolsSlot& tools,
                                                       AssistantSlot& assistant);

// The commands' own checks and operations, as their rows name them.
namespace prepare {
void tools(const Invocation& cli, Prepared& p);
void assistant(const Invocation& cli, Prepared& p);
void dataset(const Invocation& cli, Prepared& p);
void gui(const Invocation& cli, Prepared& p);
void simulate(const Invocation& cli, Prepared& p);
void get(const Invocation& cli, Prepared& p);
void set(const Invocation& cli, Prepared& p);
void execute(const Invocation& cli, Prepared& p);
void login(const Invocation& cli, Prepared& p);
void hub(const Invocation& cli, Prepared& p);
void setup(const Invocation& cli, Prepared& p);
void connect(const Invocation& cli, Prepared& p);
void select(const Invocation& cli, Prepared& p);
void activity(const Invocation& cli, Prepared& p);
void forward(const Invocation& cli, Prepared& p);
void onvif(const Invocation& cli, Prepared& p);
void capture(const Invocation& cli, Prepared& p);
void destination(const Invocation& cli, Prepared& p);
void serve(const Invocation& cli, Prepared& p);
void xml(const Invocation& cli, Prepared& p);
void memory(const Invocation& cli, Prepared& p);
}  // namespace prepare

// "rudivedava: using {id} for '{requested}'" on standard error when a loose
// selector connected a camera it does not name exactly; never fails.
void announce_camera_choice(const camera::SourceFamilies& families, bool json, std::string_view requested,
                            const json::Value& reply);

}  // namespace rudivedava::cli
