#pragma once
// `hub list/cameras/test/add-*/remove`: the saved hubs of the state
// directory, run in the calling process. Secrets go only to the credential
// store; no result holds one. The parsed command is cli::HubCommand.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "hubs/http/problem.hpp"
#include "hubs/registry/hub.hpp"
#include "json/fields.hpp"
#include "json/json.hpp"

namespace rudivedava::hubs::command {

using HubCommand = cli::HubCommand;

// ---- results ----
// Each subcommand's result as the record its run makes: --json writes it
// by its fields, the text for people is made from it.

// A saved hub as the results show it (never its secret).
struct SavedHub {
  std::optional<std::string> certificate;
  bool insecure = false;  // a secret sent over plain http://
  registry::Kind kind = registry::Kind::home_assistant;
  std::string name;
  std::optional<registry::Rejected> rejected;
  std::optional<std::uint16_t> rtsp_port;
  registry::SecretStorage secret = registry::SecretStorage::none;
  std::optional<std::string> secret_env;
  std::optional<bool> secret_saved;  // keychain hubs: whether the store holds the item
  std::optional<std::string> tls_server_name;
  std::string url;
  std::optional<std::string> user;
  bool operator==(const SavedHub&) const = default;
};

struct HubList {
  std::vector<SavedHub> hubs;
  bool operator==(const HubList&) const = default;
};

struct HubCamera {
  std::string camera;
  std::string hub;
  std::string id;  // hub:NAME/CAMERA
  registry::Kind kind = registry::Kind::home_assistant;
  std::string name;
  bool online = false;
  std::optional<std::string> state;
  std::vector<StreamMode> streams;
  bool operator==(const HubCamera&) const = default;
};

struct HubCameras {
  std::vector<HubCamera> cameras;
  std::vector<std::string> warnings;
  bool operator==(const HubCameras&) const = default;
};

// What a server answered when it was checked: `test` gives it with the
// hub's name and kind, an add beside the saved hub.
struct HubCheck {
  std::uint64_t cameras = 0;
  bool ok = true;
  std::optional<std::string> hub;
  std::optional<registry::Kind> kind;
  std::optional<std::string> name;
  std::string product;
  std::optional<std::string> version;
  std::vector<std::string> warnings;
  bool operator==(const HubCheck&) const = default;
};

struct Certificate {
  std::string fingerprint;
  std::string trust;  // "pinned" or "accepted_on_first_use"
  bool operator==(const Certificate&) const = default;
};

struct HubAdded {
  std::optional<Certificate> certificate;
  std::optional<HubCheck> check;
  SavedHub hub;
  bool replaced = false;
  std::vector<std::string> warnings;
  bool operator==(const HubAdded&) const = default;
};

struct HubRemoved {
  std::string removed;
  bool secret_forgotten = false;
  std::vector<std::string> warnings;
  std::string asked;  // the name as given, for people; not in the document
  bool operator==(const HubRemoved&) const = default;
};

using HubResult = std::variant<HubList, HubCameras, HubCheck, HubAdded, HubRemoved>;

const json::Record<SavedHub>& record_of(const SavedHub*);
const json::Record<HubList>& record_of(const HubList*);
const json::Record<HubCamera>& record_of(const HubCamera*);
const json::Record<HubCameras>& record_of(const HubCameras*);
const json::Record<HubCheck>& record_of(const HubCheck*);
const json::Record<Certificate>& record_of(const Certificate*);
const json::Record<HubAdded>& record_of(const HubAdded*);
const json::Record<HubRemoved>& record_of(const HubRemoved*);

// The refusals that need no input, store, credential store or network.
void prepare(const HubCommand& command);
// Runs the subcommand in the state directory of RUDIVEDAVA_SESSION_DIR (the
// default one when unset or empty).
HubResult run(const HubCommand& command, std::chrono::milliseconds timeout);
HubResult run_in(const HubCommand& command, const std::filesystem::path& dir, std::chrono::milliseconds timeout);
HubAdded add(const HubCommand& command, const std::filesystem::path& dir, std::chrono::milliseconds timeout);

// The validated record an add subcommand describes.
registry::Hub hub_from_command(const HubCommand& command);
SavedHub saved_hub(const registry::Hub& hub);
// Whether the credential store holds the hub's item; false when its account cannot be formed.
bool has_saved_secret(const registry::Hub& hub);

// A failed certificate capture, in the words of a failed request for
// "the certificate", with the category its problem gives.
Error capture_error(const http::Identity& who, http::Problem problem);
Error no_certificate_error(const http::Identity& who);

// The text for people of a successful result.
std::string human(const HubResult& result);
// The warnings of a result, for standard error.
const std::vector<std::string>& warnings(const HubResult& result);
// Rows of cells, the first the headers, aligned by characters.
std::string table(const std::vector<std::vector<std::string>>& rows);

}  // namespace rudivedava::hubs::command
