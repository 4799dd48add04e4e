#pragma once
// The AI providers the assistant can reach, in their fixed catalogue order:
// identity, wire protocol, API base URL, the environment variables that
// carry their credentials and how a key is presented, their extra settings,
// models, image defaults and, for chat-completions providers, their dialect.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::assistant::provider {

enum class WireProtocol : std::uint8_t { chat = 0, responses = 1, messages = 2, generate = 3, converse = 4 };
using Protocol = WireProtocol;
// "chat", "responses", "messages", "generate", "converse".
std::string_view protocol_word(WireProtocol p);

inline constexpr std::size_t kProviderCount = 23;

// An index into the catalogue, 0 to 22; valid by construction.
class ProviderId {
 public:
  constexpr ProviderId() = default;  // openai
  static constexpr ProviderId at(std::uint8_t index) { return ProviderId(index); }
  // Exactly one of the 23 ids, case-sensitively.
  static std::optional<ProviderId> from_text(std::string_view id);
  static const std::array<ProviderId, kProviderCount>& all();

  constexpr std::uint8_t index() const { return index_; }
  std::string_view id() const;    // serialised form
  std::string_view name() const;  // shown to people
  auto operator<=>(const ProviderId&) const = default;

 private:
  constexpr explicit ProviderId(std::uint8_t index) : index_(index < kProviderCount ? index : 0) {}
  std::uint8_t index_ = 0;
};

enum class KeyStyle : std::uint8_t {
  bearer = 0,          // "authorization: Bearer KEY"
  own_header = 1,      // "x-api-key" (anthropic) or "api-key"
  goog_header = 2,     // "x-goog-api-key"
  google = 3,          // OAuth access token, or an express key for Gemini models
  aws = 4,             // Bedrock bearer token or SigV4
  optional_bearer = 5, // a key only when configured, sent as bearer
  hosted_bearer = 6,   // as optional_bearer; the hosted service needs one
  none = 7,
};

// 2: depends on the model (shown as null).
enum class VisionDefault : std::uint8_t { no = 0, yes = 1, depends = 2 };

enum class ToolImagePlacement : std::uint8_t { native = 0, follow_up_user = 1, tool_message_parts = 2 };

struct Efforts {
  std::string_view low, medium, high;
};

struct CompatOptions {
  std::optional<Efforts> efforts;
  std::string_view max_tokens_key;
  std::vector<std::string_view> kept_message_keys;
  std::vector<std::pair<std::string_view, std::string_view>> extra_headers;
  std::uint64_t segment_image_limit = 8;
  std::uint64_t segment_image_bytes = 8'388'608;
  ToolImagePlacement tool_image_placement = ToolImagePlacement::follow_up_user;
  bool tool_choice_auto = false;
  bool parallel_tool_calls = false;
  bool strict_tools = false;
  bool reasoning_object = false;
  bool tool_result_name = false;
  bool require_parameters = false;
};

struct ProviderEntry {
  std::string_view id;
  std::string_view name;
  WireProtocol protocol;
  // May hold {location}, {project}, {region}, {account_id}, {endpoint};
  // empty for custom.
  std::string_view base_url;
  std::vector<std::string_view> env_vars;
  std::vector<std::string_view> settings;
  std::string_view default_model;  // empty: the user must enter one
  std::vector<std::string_view> suggested_models;
  std::optional<std::string_view> suggested_vision_model;
  std::string_view key_account;
  KeyStyle key_style;
  VisionDefault vision_default;
  std::optional<CompatOptions> compat;  // chat-completions dialects only

  // Most images, and bytes of base64 image text, one conversation segment
  // may carry.
  std::uint64_t segment_image_limit() const { return compat ? compat->segment_image_limit : 8; }
  std::uint64_t segment_image_bytes() const { return compat ? compat->segment_image_bytes : 8'388'608; }
};
using Provider = ProviderEntry;

// All 23, indexed by ProviderId, the on-device provider last.
std::span<const ProviderEntry> catalogue();
const ProviderEntry& entry(ProviderId id);

// The protocol a provider speaks for a model: its catalogue entry's, except
// that Vertex AI speaks Messages to models whose id begins "claude-".
WireProtocol protocol_for(ProviderId id, std::string_view model);

}  // namespace rudivedava::assistant::provider

namespace rudivedava::assistant {

using provider::ProviderId;

// {"providers":[{default_model, env_vars, id, name, protocol, settings}...]}.
json::Value schema_contract();
// {"providers":[{env_configured, id}...]}: whether any credential variable
// of each provider holds a value; values are never read further.
json::Value doctor();

}  // namespace rudivedava::assistant
