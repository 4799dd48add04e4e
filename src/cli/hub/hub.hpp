#pragma once
// `hub list/cameras/test/add-*/remove`: the saved hubs of the state
// directory, run in the calling process. Secrets go only to the credential
// store; no result holds one. The parsed command is cli::HubCommand.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "hubs/http/problem.hpp"
#include "hubs/registry/hub.hpp"
#include "json/json.hpp"

namespace rudivedava::hubs::command {

using HubCommand = cli::HubCommand;

// The refusals that need no input, store, credential store or network.
void prepare(const HubCommand& command);
// Runs the subcommand in the state directory of RUDIVEDAVA_SESSION_DIR (the
// default one when unset or empty).
json::Value run(const HubCommand& command, std::chrono::milliseconds timeout);
json::Value run_in(const HubCommand& command, const std::filesystem::path& dir, std::chrono::milliseconds timeout);
json::Value add(const HubCommand& command, const std::filesystem::path& dir, std::chrono::milliseconds timeout);

// The validated record an add subcommand describes.
registry::Hub hub_from_command(const HubCommand& command);
// A saved hub as the results show it (never its secret).
json::Value hub_json(const registry::Hub& hub);
// Whether the credential store holds the hub's item; false when its account cannot be formed.
bool has_saved_secret(const registry::Hub& hub);

// A failed certificate capture, in the words of a failed request for
// "the certificate", with the category its problem gives.
Error capture_error(const http::Identity& who, http::Problem problem);
Error no_certificate_error(const http::Identity& who);

// The text for people of a successful result; never fails.
std::string human(const HubCommand& command, const json::Value& result);
// The warnings of a result, each as its text (empty when it is none).
std::vector<std::string> warnings(const json::Value& result);
// Rows of cells, the first the headers, aligned by characters.
std::string table(const std::vector<std::vector<std::string>>& rows);

}  // namespace rudivedava::hubs::command
