#pragma once
// The session-routed commands whose work is a few operations and one
// printed result: discovery, features, history, connection, streaming,
// jobs, status, device memory, the description file and raw requests.

#include <optional>

#include "cli/cli.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

// Runs the command when it is one of them (false, with nothing done, when
// it is not): the session checks, the request context, its operations and
// the printed result.
bool dispatch_camera_command(const Invocation& cli, std::optional<session::SessionCommand>& prepared);

// The largest `rpc` input read from standard input.
inline constexpr std::size_t kRpcInputLimit = 1048576;

// Standard input read to its end within the `rpc` limit.
std::string read_rpc_input(int fd);

// The `features` reply with only the entries whose name holds the filter,
// ASCII case ignored.
json::Value filter_features(json::Value reply, std::string_view filter);

}  // namespace rudivedava::cli
