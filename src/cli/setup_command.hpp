#pragma once
// The `setup` command: named camera setups kept in the setup store, saved
// from a camera, compared with it and restored onto it through session
// operations, and their texts for people.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "json/json.hpp"
#include "replies/setup.hpp"
#include "setup/setup.hpp"

namespace rudivedava::cli {
class RequestContext;
}

namespace rudivedava::cli::setup {

// Name and note rules of every subcommand.
void validate_args(const SetupCommand& command);
// Before any session: a save's name is free (or --replace), a named diff or
// apply setup exists.
void check_store(const SetupCommand& command);
// save, diff and apply, through the context's session.
json::Value run_with_camera(const Invocation& cli, RequestContext& context, const SetupCommand& command);
// list, show, delete and import.
json::Value run_store(const SetupCommand& command);

struct Target {
  std::optional<std::string> name;
  ::rudivedava::setup::Setup document;
};
Target load_target(const std::optional<std::string>& name, const std::optional<std::filesystem::path>& file);
::rudivedava::setup::Setup read_document(const std::filesystem::path& file);
json::Value saved_json(const ::rudivedava::setup::Setup& document, const std::filesystem::path& written);
Error taken_as_usage(const Error& failure);

std::vector<std::string> disruptive_features(const ::rudivedava::replies::SetupReply& preview);
std::vector<::rudivedava::setup::Confirmed> confirmations(const ::rudivedava::replies::SetupReply& preview);
std::vector<std::string> strict_blockers(const ::rudivedava::replies::SetupReply& preview);
std::string confirm_hint(const Cli& cli, const std::optional<std::string>& camera_id, const std::optional<std::string>& name,
                         const std::optional<std::filesystem::path>& file, const std::vector<std::string>& features,
                         bool allow_other_model, bool strict);

// ---- texts ----
std::string value_text(const json::Value& value);
std::string bank_suffix(const json::Value& row);
std::optional<std::string> auto_change_text(const json::Value& change);
std::string camera_arg(std::string_view selector);
std::string target_args(const Cli& cli, const std::optional<std::string>& camera_id);
std::string camera_text(const json::Value& camera);
// The change preview of a `setup_diff` reply.
std::string preview(const json::Value& preview);
// The text of a setup result for people.
std::string human(const Cli& cli, const json::Value& result);

}  // namespace rudivedava::cli::setup
