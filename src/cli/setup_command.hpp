#pragma once
// The `setup` command: named camera setups kept in the setup store, saved
// from a camera, compared with it and restored onto it through session
// operations, and their texts for people.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/invocation.hpp"
#include "cli/output.hpp"
#include "json/json.hpp"
#include "replies/setup.hpp"
#include "setup/records.hpp"
#include "setup/setup.hpp"

namespace rudivedava::cli {
class RequestContext;
}

namespace rudivedava::cli::setup {

// ---- results ----
// Each subcommand's result as the record its run makes: --json writes it,
// the text for people is made from it.

// What `save` and `import` wrote.
struct SavedSetup {
  std::string name;
  ::rudivedava::setup::SavedCamera camera;
  std::uint64_t values = 0;
  std::vector<::rudivedava::setup::Skipped> skipped;
  std::string saved_at;
  std::string path;
  bool operator==(const SavedSetup&) const = default;
};

struct CameraId {
  std::string id;  // redacted
  bool operator==(const CameraId&) const = default;
};

struct SetupSaved {
  SavedSetup setup;
  std::optional<CameraId> camera;  // the camera connected once it was saved
  bool operator==(const SetupSaved&) const = default;
};

struct SetupImported {
  SavedSetup setup;
  bool operator==(const SetupImported&) const = default;
};

// `list`: the folder, and a row per file (status: one that does not read).
struct SetupListing {
  std::string dir;
  std::vector<::rudivedava::setup::Summary> setups;
  bool operator==(const SetupListing&) const = default;
};

struct SetupDeleted {
  std::string removed;
  bool operator==(const SetupDeleted&) const = default;
};

// `diff` and `apply --dry-run`: the session's preview; `apply`: its restore.
struct SetupPreview : Answered<::rudivedava::replies::SetupReply> {};
struct SetupApplied : Answered<::rudivedava::replies::SetupReply> {};

using SetupResult = std::variant<SetupSaved, SetupListing, ::rudivedava::setup::Setup, SetupPreview, SetupApplied,
                                 SetupDeleted, SetupImported>;

const json::Record<SavedSetup>& record_of(const SavedSetup*);
const json::Record<CameraId>& record_of(const CameraId*);
const json::Record<SetupSaved>& record_of(const SetupSaved*);
const json::Record<SetupImported>& record_of(const SetupImported*);
const json::Record<SetupListing>& record_of(const SetupListing*);
const json::Record<SetupDeleted>& record_of(const SetupDeleted*);

// Name and note rules of every subcommand.
void validate_args(const SetupCommand& command);
// Before any session: a save's name is free (or --replace), a named diff or
// apply setup exists.
void check_store(const SetupCommand& command);
// save, diff and apply, through the context's session.
SetupResult run_with_camera(const Invocation& cli, RequestContext& context, const SetupCommand& command);
// list, show, delete and import.
SetupResult run_store(const SetupCommand& command);

struct Target {
  std::optional<std::string> name;
  ::rudivedava::setup::Setup document;
};
Target load_target(const std::optional<std::string>& name, const std::optional<std::filesystem::path>& file);
::rudivedava::setup::Setup read_document(const std::filesystem::path& file);
SavedSetup saved_setup(const ::rudivedava::setup::Setup& document, const std::filesystem::path& written);
Error taken_as_usage(const Error& failure);

std::vector<std::string> disruptive_features(const ::rudivedava::replies::SetupReply& preview);
std::vector<::rudivedava::setup::Confirmed> confirmations(const ::rudivedava::replies::SetupReply& preview);
std::vector<std::string> strict_blockers(const ::rudivedava::replies::SetupReply& preview);
std::string confirm_hint(const Cli& cli, const std::optional<std::string>& camera_id, const std::optional<std::string>& name,
                         const std::optional<std::filesystem::path>& file, const std::vector<std::string>& features,
                         bool allow_other_model, bool strict);

// ---- texts ----
// A saved or previewed value: "?" when unknown, a whole number without ".0".
std::string value_text(const json::Value& value);
std::string bank_suffix(const std::vector<::rudivedava::setup::Bank>& at);
std::optional<std::string> auto_change_text(const ::rudivedava::replies::SetupAutoChange& change);
std::string camera_arg(std::string_view selector);
std::string target_args(const Cli& cli, const std::optional<std::string>& camera_id);
std::string camera_text(const ::rudivedava::setup::SavedCamera& camera);
// The change preview of a `setup_diff` reply.
std::string preview(const ::rudivedava::replies::SetupReply& preview);
// The text of a setup result for people.
std::string human(const Cli& cli, const SetupResult& result);

}  // namespace rudivedava::cli::setup
