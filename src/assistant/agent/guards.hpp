#pragma once
// What every model request of the assistant passes through: the provider's
// own credential kept out of whatever is kept or shown, the text size of a
// request for usage estimates, the time left before a deadline, the images
// of a request body in every wire protocol, and a model's metadata for the
// vision decision.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "assistant/agent/deps.hpp"
#include "assistant/http/provider_error.hpp"
#include "assistant/protocol/wire.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::agent {

// A non-empty credential text in the text, plainly or behind layers of JSON
// escapes, percent escapes and "+" for a space.
bool reveals_credential(std::string_view text, const std::vector<std::string_view>& credentials);
// The same for every key and string of a value.
bool value_reveals_credential(const json::Value& value, const std::vector<std::string_view>& credentials);
// A reply that holds the request's credential is refused before it is
// parsed: a provider error of kind malformed, without a message.
std::optional<http::ProviderError> check_reply(const json::Value& reply, const Auth& auth);

// The length of the compact JSON of a value without reasoning signatures
// and image payloads, rounded up to a multiple of 3.
std::uint64_t text_bytes(const json::Value& value);

// The time before the deadline; none without one. Fails when stopped, or
// with the provider error of kind timeout once the deadline is reached.
Result<std::optional<Duration>> remaining(const Deps& deps, std::optional<std::uint64_t> deadline_ms, const Stop& stop);

// Adds the images of a request body and the length of their encoded data,
// saturating; the wire protocols' own count.
using protocol::count_images;

// The provider's metadata document of a model, for the providers that
// publish image support; none for the others and on any failure.
std::optional<json::Value> model_info(const Deps& deps, ProviderId provider, std::string_view model,
                                      const ProviderSettings& settings, const Auth& auth,
                                      std::optional<std::uint64_t> deadline_ms, const Stop& stop);

}  // namespace rudivedava::assistant::agent
