#pragma once
// The AI providers the assistant can reach, in their fixed catalogue order:
// identity, wire protocol, the environment variables that carry their
// credentials, their extra settings and default model.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::assistant::provider {

enum class Protocol : std::uint8_t { chat = 0, responses = 1, messages = 2, generate = 3, converse = 4 };
// "chat", "responses", "messages", "generate", "converse".
std::string_view protocol_word(Protocol p);

struct Provider {
  std::string_view id;
  std::string_view name;
  Protocol protocol;
  std::vector<std::string_view> env_vars;
  std::vector<std::string_view> settings;
  std::string_view default_model;  // empty: none
};

// All 23, the on-device provider last.
std::span<const Provider> catalogue();

}  // namespace rudivedava::assistant::provider

namespace rudivedava::assistant {

// {"providers":[{default_model, env_vars, id, name, protocol, settings}...]}.
json::Value schema_contract();
// {"providers":[{env_configured, id}...]}: whether any credential variable
// of each provider holds a value; values are never read further.
json::Value doctor();

}  // namespace rudivedava::assistant
