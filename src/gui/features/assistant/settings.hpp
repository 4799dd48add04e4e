#pragma once
// The assistant section of the settings as the window keeps it: the stored
// settings it was loaded with and at which revision, the requests its
// worker has in hand, the key state of each provider, the provider edits
// that wait to rest, and what the worker answers. The worker itself and the
// section's view come with the assistant; until then no worker answers and
// the state keeps its defaults.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "assistant/provider/settings.hpp"
#include "assistant/settings/document.hpp"
#include "gui/jobs/channel.hpp"
#include "sys/secret.hpp"

namespace rudivedava::gui::features::assistant::settings {

using rudivedava::assistant::provider::ProviderId;
using rudivedava::assistant::provider::ProviderSettings;
using Settings = rudivedava::assistant::settings::Settings;
using Instant = std::chrono::steady_clock::time_point;

// An edit rests this long before it is passed on.
inline constexpr std::chrono::milliseconds kEditRest{600};

inline constexpr std::string_view kWorkerStopped = "The assistant Settings worker stopped.";
inline constexpr std::string_view kKeySaved = "API key saved in the OS credential store.";
inline constexpr std::string_view kKeyRemoved = "Saved API key removed. Environment variables still take precedence.";

// What the worker found about a provider's credential.
struct CredentialStatus {
  ProviderId provider;
  std::string summary;
  bool key_saved = false;
  friend bool operator==(const CredentialStatus&, const CredentialStatus&) = default;
};

struct TestOutcome {
  bool success = false;
  std::string message;
  friend bool operator==(const TestOutcome&, const TestOutcome&) = default;
};

// A provider's row in the section: its key state as last learned.
struct ProviderRow {
  bool key_saved = false;
  bool working = false;  // a key test succeeded
  friend bool operator==(const ProviderRow&, const ProviderRow&) = default;
};

// The worker's replies.
namespace reply {
struct Loaded {
  Settings settings;
  std::uint64_t revision = 0;
};
struct Saved {
  ProviderId provider;
  std::variant<ProviderSettings, std::string> result;  // what was saved, or the error text
};
struct Status {
  ProviderId provider;
  CredentialStatus status;
};
struct ProfileRegion {
  std::string profile;
  std::optional<std::string> region;
};
enum class KeyOutcome : std::uint8_t { stored, removed, failed };
struct KeyChanged {
  ProviderId provider;
  KeyOutcome outcome = KeyOutcome::failed;
  std::variant<CredentialStatus, std::string> result;  // the new status, or the error text
  sys::SecretBuffer key_input;                         // the typed key, handed back
};
struct Tested {
  ProviderId provider;
  bool success = false;
  std::optional<CredentialStatus> status;
  TestOutcome outcome;
  sys::SecretBuffer key_input;
};
}  // namespace reply
using Reply = std::variant<reply::Loaded, reply::Saved, reply::Status, reply::ProfileRegion, reply::KeyChanged,
                           reply::Tested>;

// What the section asks its worker.
namespace request {
struct Load {
  std::uint64_t revision = 0;  // the stored revision that made it due
};
struct Save {
  ProviderId provider;
  ProviderSettings settings;
};
struct Status {
  ProviderId provider;
};
}  // namespace request
using Request = std::variant<request::Load, request::Save, request::Status>;

// The environment's defaults for the selected provider.
struct EnvDefaults {
  std::optional<std::string> profile;  // the AWS profile they name
  std::optional<std::string> region;
};

// An input of the section; the tick sends only that it is shown.
struct Shown {
  bool shown = false;
};
using Input = std::variant<Shown>;

struct Edit {
  ProviderSettings settings;
  Instant at{};  // the last change
};

struct State {
  Settings loaded_settings;
  bool loaded = false, loading = false;
  std::uint64_t loaded_revision = 0, requested_revision = 0;
  std::uint32_t in_flight = 0;  // requests the worker has not answered
  bool status_check = false, key_test = false;
  bool shown = false, editing = false;
  // The section's two provider tables, by catalogue index: each provider's
  // row, and its settings as the form holds them.
  std::map<ProviderId, ProviderRow> rows;
  std::map<ProviderId, ProviderSettings> providers;
  std::map<ProviderId, ProviderSettings> unsaved;
  std::map<std::uint8_t, Edit> resting;  // edits waiting to rest, by provider index
  std::optional<ProviderId> selected;    // none counts as provider 1
  std::optional<std::string> status_text;
  std::optional<CredentialStatus> status;
  std::optional<TestOutcome> test;
  std::optional<std::string> key_notice;
  std::set<std::string> profile_lookups;
  std::map<std::string, std::optional<std::string>> profile_regions;
  std::optional<std::string> awaited_profile;
  std::map<std::string, std::string> field_defaults;  // the form's field defaults
  std::map<ProviderId, sys::SecretBuffer> key_inputs;  // typed keys, zero-filled when replaced
  // The worker's two ends; none while no worker runs.
  std::optional<jobs::Channel<Reply>::Receiver> worker;
  std::optional<jobs::Channel<Request>::Sender> requests;

  ProviderId selected_provider() const { return selected.value_or(ProviderId::at(1)); }
  // Marks whether the provider's key is in the credential store in both
  // tables, adding the entries it lacks.
  void mark_key(ProviderId provider, bool saved);
  // A rested edit: kept as unsaved and sent to be saved.
  void provider_entry(std::uint8_t provider, ProviderSettings edited);
  // Asks for the selected provider's credential status while the section
  // is shown and no check runs.
  void request_status();
  void set_key_input(ProviderId provider, sys::SecretBuffer input);
  EnvDefaults provider_env() const;
  void fields();
  void update(const Input& input, Instant now);
  // One reply of the worker, applied by its kind.
  void apply(Reply reply);
  // Every edit at least 600 ms old is passed on.
  void pass_rested_edits(Instant now);
  // Every waiting reply without blocking; a worker found gone resets the
  // section so that the next use starts a new one.
  void take_replies();
};

// The final save's look at the section as a window closes: the typed keys
// are zeroed and let go, the pending status text cleared and the unsaved
// provider entries merged into the provider settings. True when changes
// remain that no worker saved (none runs in this build to save them).
bool settle_for_close(State& state);

namespace worker {
// Whether a load of the stored revision is due.
bool reload_due(const State& state, std::uint64_t stored_revision);
// Asks the worker to load again when the stored revision changed.
void start(State& state);
}  // namespace worker

}  // namespace rudivedava::gui::features::assistant::settings
