#pragma once
// Everything a command line can be refused for without a camera, a session,
// a network or a file write, checked before the dispatcher attaches to a
// session; for commands whose work is one session operation, that
// operation, built and validated as a session would.

#include <optional>
#include <string_view>

#include "cli/assistant/prepared.hpp"
#include "cli/cli.hpp"
#include "cli/tools/prepared.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

// The prepared work of `tools` and `assistant`, which the dispatcher takes
// once. The assistant's is typed: it may hold a key, never a JSON value.
using ToolsSlot = std::optional<tools::ToolsPrepared>;
using AssistantSlot = std::optional<assistant::AssistantPrepared>;

// The prepared operation, or none when the command builds or runs what it
// needs itself. Throws the first refusal.
std::optional<session::SessionCommand> prepare_command(const Invocation& cli, ToolsSlot& tools, AssistantSlot& assistant);

// "rudivedava: using {id} for '{requested}'" on standard error when a loose
// selector connected a camera it does not name exactly; never fails.
void announce_camera_choice(const camera::SourceFamilies& families, bool json, std::string_view requested,
                            const json::Value& reply);

}  // namespace rudivedava::cli
