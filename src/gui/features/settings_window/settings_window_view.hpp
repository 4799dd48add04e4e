#pragma once
// The Settings window's content: appearance, interface size, preview
// performance, camera discovery, update checks, the prompt-measurement API
// keys and the remembered camera sign-ins. The view is rebuilt from a model
// on every pass and only sends the Settings window's messages.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/definitions.hpp"
#include "efficiency/efficiency.hpp"
#include "gui/features/settings_window/messages/settings_window_messages.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "sys/shared_secret.hpp"
#include "updates/settings.hpp"

namespace rudivedava::gui::features::settings_window {

namespace checks = ::rudivedava::updates;

// The update status for the running version, as the status line tells it.
struct UpdateStatus {
  enum class Kind : std::uint8_t { available, failed, no_releases, newer, current, no_outcome };
  Kind kind = Kind::no_outcome;
  std::string latest;                  // available, newer
  std::optional<std::string> failure;  // failed; available: the latest attempt's failure
};
// `latest_failure` is the failure of the latest attempt when it failed; it
// turns every status but an available release into a failure.
UpdateStatus update_status(const checks::Settings& settings, const std::optional<std::string>& latest_failure,
                           std::string_view running);

struct UpdatesModel {
  checks::Settings settings;
  std::optional<std::string> latest_failure;  // the latest attempt's error text
  std::optional<std::string> policy;          // the source that turns checks off here
  bool checking = false;
  std::string release_list;  // host and path of the release list
  std::chrono::system_clock::time_point wall_now;
};
// The status line's text (without the Available line's buttons).
std::string update_status_line(const UpdatesModel& m);

struct KeysModel {
  bool keys_open = false, keys_requested = false;
  float openness = 0;  // the card's animation at this pass
  ai::Provider provider = ai::Provider::openai;
  bool draft_blank = true;  // the typed key is empty or only white space
  sys::SecretHandle draft;  // a share of the typed key, shown masked
  bool busy = false;        // a credential-store operation runs
  bool asking_remove = false;  // the removal's question shows
  std::optional<std::string> status, notice, error;
  // The card shows its body.
  bool open() const { return keys_open || keys_requested || error.has_value(); }
};
// The header's summary while the card is closed.
std::optional<std::string> keys_summary(const KeysModel& m);

// One remembered sign-in as its row names it.
struct SignInRow {
  std::string key;  // the sign-in key
  std::string short_form;
  std::string title, subtitle;
};
// The title and subtitle of a sign-in: a recent camera's label when the
// first recent entry whose key matches has one that differs from the short
// form. `key_of` gives an entry's sign-in key, none when it has none.
SignInRow name_sign_in(const std::string& key, const std::string& user, const std::vector<prefs::Recent>& recent,
                       const std::function<std::optional<std::string>(const std::string&)>& key_of);

struct Model {
  prefs::Appearance appearance = prefs::Appearance::system;
  prefs::UiScale ui_scale = prefs::UiScale::standard;
  prefs::Performance performance = prefs::Performance::automatic;
  std::optional<efficiency::Decision> efficiency;
  bool include_simulator = false;
  bool auto_start = false;
  UpdatesModel updates;
  KeysModel keys;
  std::vector<SignInRow> sign_ins;  // in ascending key order
  std::optional<std::string> forgetting;  // the key whose row asks before forgetting
  // The AI assistant section, drawn by the assistant from its own state and
  // held by the window for this view; none: the window shows no such
  // section.
  std::function<ui::Element<Msg>(const Palette&)> assistant;
};


// "Preferences apply automatically.", with "API keys require Save key."
// while a key section is open.
std::string footer_text(bool api_key_entry_open);

// The ids of the removal question's Cancel and of "Remove saved key".
inline constexpr std::string_view kRemoveKeyCancelId = "settings-remove-key-cancel";
inline constexpr std::string_view kRemoveKeyId = "settings-remove-key";
// The forget question's Cancel, and each saved sign-in's Forget (by its
// key), where the focus goes when the question opens and when it is
// cancelled.
inline constexpr std::string_view kForgetCancelId = "sign-in-forget-cancel";
inline std::string forget_id(std::string_view key) { return "sign-in-forget-" + std::string(key); }

// The identifier of the Camera sign-ins section.
inline constexpr std::string_view kSignInsSection = "settings-sign-ins";

// The whole content, one column.
ui::Element<Msg> view(const Model& m, const Palette& palette);

// The preview performance choice (Automatic, Smooth, Efficient) with its
// explanation and what is in force; the resources sheet shows it too.
ui::Element<Msg> performance_view(prefs::Performance performance, const std::optional<efficiency::Decision>& efficiency,
                                  const Palette& palette);

// The window's footer: the note and the Close button.
ui::Element<Msg> footer(bool api_key_entry_open, const Palette& palette);

}  // namespace rudivedava::gui::features::settings_window
