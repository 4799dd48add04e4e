#pragma once
// What the assistant subcommands that reach a model share: the agent's
// dependencies, the stop flag and the connection test. Kept out of the
// command's public header, which the tool command's files include too.

#include "assistant/agent/deps.hpp"
#include "cli/assistant/assistant.hpp"

namespace rudivedava::cli::assistant {

// The agent's dependencies for this command line: the selected session (or
// none), the request timeout, the working folder and the storage policy.
ra::agent::Deps agent_deps(const Invocation& cli, const ra::settings::Settings& settings);

// One tool round trip (and with `vision` a red picture to name) with the
// provider's model; two requests when it passes.
json::Value run_connection_test(const ra::agent::Deps& deps, ProviderId provider, ProviderSettings settings, bool vision,
                                const StopFlag& stop);
// A word "red" in any case among the text's runs of ASCII letters.
bool mentions_red(std::string_view text);

}  // namespace rudivedava::cli::assistant
