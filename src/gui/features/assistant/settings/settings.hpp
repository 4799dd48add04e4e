#pragma once
// The AI assistant section of the Settings window as the window keeps it.
// It lives on the interface thread and never touches the settings file, the
// credential store, the environment or the network itself: each such
// operation is a request to the section's worker, whose replies the
// window's polls drain. The state keeps what is in flight, lets edits rest
// before they are saved, and drops replies that have lost their meaning.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "assistant/provider/url.hpp"
#include "gui/features/assistant/messages/settings_input.hpp"
#include "gui/features/assistant/settings/settings_worker.hpp"
#include "sys/secret.hpp"
#include "sys/shared_secret.hpp"

namespace rudivedava::gui::features::assistant::settings {

using Instant = std::chrono::steady_clock::time_point;
using rudivedava::assistant::provider::SettingsError;
using Problems = std::vector<SettingsError>;

// An edit rests this long before it is saved.
inline constexpr std::chrono::milliseconds kEditRest{600};

inline constexpr std::string_view kWorkerStopped = "The assistant Settings worker stopped.";
inline constexpr std::string_view kWorkerGone = "The assistant Settings worker stopped. Reopen Settings to try again.";
inline constexpr std::string_view kWorkerNotStarted = "Could not start the assistant Settings worker.";
inline constexpr std::string_view kKeySaved = "API key saved in the OS credential store.";
inline constexpr std::string_view kTestCancelled = "Connection test cancelled.";
inline constexpr std::string_view kVisionPassed =
    "The model named the test picture's colour. Set See camera images to On to send camera images.";
inline constexpr std::string_view kKeyRemoved = "Saved API key removed. Environment variables still take precedence.";
inline constexpr std::string_view kRegionChecking = "Region: Checking the selected AWS profile for its region…";
inline constexpr std::string_view kRegionMissing =
    "Region: Enter a region, or add a region to the selected AWS profile. Test connection checks the profile again.";

inline constexpr ProviderId kAnthropic = ProviderId::at(1);
inline constexpr ProviderId kBedrock = ProviderId::at(4);
inline constexpr ProviderId kOnDevice = ProviderId::at(22);

// The member of the settings the field stands for.
std::optional<std::string>& field_value(ProviderSettings& settings, Field field);
const std::optional<std::string>& field_value(const ProviderSettings& settings, Field field);
// Sets the field to the text, or clears it for an empty text.
void apply_field(ProviderSettings& settings, Field field, std::string text);
// The key its problems carry ("model", "base_url" …).
std::string_view field_key(Field field);

// 1 to 4,096 bytes, each printable ASCII other than the space.
bool valid_key(std::string_view key);

// A stamp no State has had yet in this process.
std::uint64_t next_stamp();

struct State {
  Settings settings;
  // Taken afresh by every input, reply and key mark (what changes
  // `settings` here) and by a new State: one who keeps a copy of the
  // settings compares them again only once it moved.
  std::uint64_t stamp = next_stamp();
  std::optional<worker::Ends> worker;
  std::vector<std::string> env_names;
  sys::SharedSecret key;  // the key as typed; its field is handed a share
  std::optional<std::string> test_profile;
  std::optional<CredentialStatus> status;
  std::optional<std::string> confirmation;
  std::optional<std::string> notice;
  std::optional<TestOutcome> test;
  std::shared_ptr<Services> services;
  worker::Counter revision = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t loaded_revision = 0;
  std::uint64_t edits = 0;
  std::uint64_t in_flight = 0;
  // Edits resting before their save, each with when it was made: added by
  // rest_edit, which keeps `first_save_at` no later than the first one due.
  std::map<ProviderId, std::pair<ProviderSettings, Instant>> pending;
  // No resting edit is due before this (an edit made again moves its own
  // time on, not this), so a tick's poll looks at no entry until then.
  Instant first_save_at = Instant::min();
  std::map<ProviderId, ProviderSettings> saving;
  std::set<ProviderId> env_credentials;
  std::map<std::string, std::string> env_values;
  std::map<std::string, std::optional<std::string>> profile_regions;
  std::set<std::string> region_lookups;
  std::map<ProviderId, ProviderSettings> baseline;
  bool loaded = false;
  bool loading = false;
  bool visible = false;
  bool open = false;
  bool detached = false;
  bool checking = false;
  bool testing = false;
  bool details_open = false;
  bool test_requested = false;
  // The running test's cancel flag, shared with the worker; whether it is
  // the image test.
  std::shared_ptr<std::atomic<bool>> test_cancel;
  bool test_vision = false;
  // A key this section saved (true) or removed, until the window takes it.
  std::optional<std::pair<ProviderId, bool>> key_changed;
  // Where the worker runs: the window's worker threads; none starts no
  // worker (the section says so).
  rudivedava::runtime::Threads* threads = nullptr;

  // The selected provider, else Anthropic.
  ProviderId effective() const { return settings.provider.value_or(kAnthropic); }
  // Open, or held open by a notice or a typed key.
  bool expanded() const { return open || notice.has_value() || !key.empty(); }
  bool busy() const { return checking || testing; }
  // A passed test with nothing left unsaved or unanswered.
  bool ready_for_quick_command() const;
  // The settings of a provider as edited (default settings when none).
  ProviderSettings stored(ProviderId provider) const;

  void update(const Input& input, Instant now);
  void set_visible(bool shown);
  void poll(Instant now);
  // A load of the settings unless one is under way or what is shown, sent
  // or typed keeps them as they are (the tick asks here on every pass).
  void ensure_loaded() {
    if (loading || detached) return;
    if (loaded && (visible || in_flight != 0 || !pending.empty() || !saving.empty() || !key.empty())) return;
    load_if_changed();
  }
  // The file's stamp (a look at the disk) read, and the settings loaded
  // when they were never loaded or it moved.
  void load_if_changed();
  void request_status();
  void clear_key();
  void flush_edits();
  void queue_save(ProviderId provider, const ProviderSettings& settings);
  void record_edit(Instant now);
  // The provider's edited settings rest from `at` before they are saved.
  void rest_edit(ProviderId provider, ProviderSettings settings, Instant at);
  void request_region(bool force);
  ProviderSettings selected_settings() const;
  // False, the request dropped, when no worker took it.
  bool send(Request request);
  void apply_reply(Reply reply);
  // Saves the edits whose rest is over; the tick's look at resting ones
  // before then is inlined.
  void save_due(Instant now) {
    if (!pending.empty() && now >= first_save_at) save_rested(now);
  }
  void save_rested(Instant now);
  void restore_key(ProviderId provider, std::optional<HeldKey> returned);
  // The problems of the effective settings; none: they may be tested.
  Problems field_problems() const;
  // The AWS profile whose region the Bedrock settings still need.
  std::optional<std::string> region_profile() const;
  void start_test();
  // The key was saved or removed elsewhere (a shared measurement key).
  void mark_key(ProviderId provider, bool saved);
  // Lets go of the typed key: its block is zero-filled once no field shares it.
  void wipe_key();
};

// How long a closing window waits for the section's saves.
inline constexpr std::chrono::milliseconds kFlushBound{2000};
inline constexpr std::string_view kFlushTimedOut =
    "The assistant settings were still saving when the window closed. Recent changes may not be saved.";

// As a window closes: the typed key wiped, every unsaved edit and
// unconfirmed save sent again, then Flush, whose answer (a save that
// failed, or none) reaches `slot` after all of them, or kFlushTimedOut
// once `bound` has passed. False when no worker took it (nothing to wait
// for).
bool flush_for_close(State& state, FlushSlot slot, std::chrono::milliseconds bound = kFlushBound);

}  // namespace rudivedava::gui::features::assistant::settings
