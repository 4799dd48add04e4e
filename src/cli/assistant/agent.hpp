#pragma once
// What the assistant subcommands that reach a model share: the agent's
// dependencies, the stop flag and the connection test (which lives with the
// agent, so that the window runs the same one). Kept out of the command's
// public header, which the tool command's files include too.

#include "assistant/agent/connection_check.hpp"
#include "assistant/agent/deps.hpp"
#include "cli/assistant/assistant.hpp"

namespace rudivedava::cli::assistant {

// The agent's dependencies for this command line: the selected session (or
// none), the request timeout, the working folder and the storage policy.
ra::agent::Deps agent_deps(const Invocation& cli, const ra::settings::Settings& settings);

using ra::agent::mentions_red;
using ra::agent::run_connection_test;

}  // namespace rudivedava::cli::assistant
