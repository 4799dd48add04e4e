#pragma once
// What a user chooses for one provider, its full check against the
// provider, the notes shown about a connection, and the request URLs a
// provider, its settings and a model give.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/provider/catalogue.hpp"
#include "assistant/provider/url.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::provider {

enum class Effort : std::uint8_t { low, medium, high };
enum class VisionSetting : std::uint8_t { automatic, on, off };
std::string_view effort_word(Effort e);         // "low", "medium", "high"
std::string_view vision_word(VisionSetting v);  // "auto", "on", "off"

struct ProviderSettings {
  std::optional<std::string> model;
  std::optional<std::string> base_url;
  std::optional<std::string> account_id;
  std::optional<std::string> gateway_id;
  std::optional<std::string> region;
  std::optional<std::string> profile;
  std::optional<std::string> project;
  std::optional<std::string> location;
  std::optional<std::string> endpoint;
  std::optional<Effort> effort;
  std::optional<VisionSetting> vision;
  bool saved_key = false;

  // Every problem found, in the order the checks run; empty when valid.
  static SettingsErrors validate(const ProviderSettings& settings, ProviderId provider);
  static std::vector<std::string> connection_notes(const ProviderSettings& settings, ProviderId provider);
  static std::optional<std::string> changed_host_note(const ProviderSettings& edited, ProviderId provider,
                                                      const ProviderSettings& stored);
  // The twelve keys, unset values null.
  json::Value to_json() const;
  bool operator==(const ProviderSettings&) const = default;
};

struct Endpoint {
  std::string url;
  WireProtocol protocol;
  bool operator==(const Endpoint&) const = default;
};

struct Endpoints {
  std::optional<Endpoint> primary;
  std::optional<Endpoint> express;  // Vertex AI's API-key form
};

std::variant<Endpoints, SettingsErrors> endpoints(ProviderId provider, const ProviderSettings& settings,
                                                  std::string_view model);

// The documented public API hosts the rules above check against.
namespace hosts {
inline constexpr std::string_view vertex = "aiplatform.googleapis.com";
inline constexpr std::string_view cloudflare = "api.cloudflare.com";
inline constexpr std::string_view on_device = "apple-foundation-models://on-device";
// bedrock-runtime.REGION.amazonaws.com
std::string bedrock(std::string_view region);
}  // namespace hosts

}  // namespace rudivedava::assistant::provider
