#pragma once
// The assistant settings document (assistant.json): the selected provider,
// each configured provider's connection settings (never a key), the task
// defaults and the user's token prices; its exact JSON form, the lenient
// reader with the warnings people read, and the strict check every write
// passes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/limits_defaults/limits.hpp"
#include "assistant/provider/settings.hpp"
#include "assistant/usage/usage.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::settings {

using provider::ProviderId;
using provider::ProviderSettings;

enum class AutonomyMode : std::uint8_t { plan };

struct Autonomy {
  limits_defaults::Limits limits;
  bool see_images = false;
  AutonomyMode mode = AutonomyMode::plan;
  bool operator==(const Autonomy&) const = default;
};

struct Settings {
  std::uint32_t version = 1;
  std::optional<ProviderId> provider;
  std::map<ProviderId, ProviderSettings> providers;  // in catalogue order
  Autonomy autonomy;
  std::map<std::string, Prices> prices;  // "provider/model", in byte order

  bool operator==(const Settings&) const = default;
  static Settings defaults() { return {}; }
  // The first problem, as the sentence people read; nothing when valid.
  std::optional<std::string> validate() const;
  ProviderSettings provider_settings(ProviderId id) const;
  // The provider's check first; on failure nothing changes.
  std::optional<std::string> set_provider_settings(ProviderId id, ProviderSettings settings);
  // Zero prices for the on-device provider, else the entry "id/model".
  std::optional<Prices> model_prices(ProviderId id, std::string_view model) const;
};

struct LoadedSettings {
  Settings settings;
  std::vector<std::string> warnings;
};

// The lenient reader: never fails; each unusable part keeps its default
// and adds one warning.
LoadedSettings from_value(const json::Value& value);
bool valid_price_key(std::string_view key);
// The document as it is written: pretty JSON, every key, no final newline.
std::string encode(const Settings& settings);
// The description of the file for the automation contract.
json::Value schema_contract();
// "auto", "on" or "off".
std::string_view vision_json(provider::VisionSetting vision);

}  // namespace rudivedava::assistant::settings
