#pragma once
// The failure of a request to a model provider, by kind, with the fixed
// sentence people read and the code word and exit status it ends with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::http {

enum class ProviderErrorKind : std::uint8_t { auth, rejected, not_found, rate_limited, unavailable, timeout, unreachable, cut_off, malformed };
std::string_view kind_word(ProviderErrorKind kind);

struct ProviderError {
  // A provider's refusal decides how any failure holding it ends.
  static std::optional<FailureClass> classify(const void* record);
  static constexpr ErrorCode code{"assistant.provider", &classify, 0};

  ProviderErrorKind kind = ProviderErrorKind::malformed;
  std::optional<std::uint16_t> status;         // the HTTP status, when there was one
  std::optional<std::uint64_t> retry_after_s;  // when the provider asked to wait
  std::optional<std::string> provider_message;
  bool show_message = false;  // whether the provider's own words are the text

  // The provider's message when it is to be shown, else the kind's sentence.
  std::string text() const;
  std::string_view code_word() const;
  std::int32_t exit_status() const;
  // {"kind":…,"provider_message":…,"retry_after_s":…,"status":…}; the
  // provider's message passes the secret scrubber.
  json::Value details() const;
  static Error error(ProviderError failure);
};

// The fixed sentence of a kind.
std::string_view sentence(ProviderErrorKind kind);

}  // namespace rudivedava::assistant::http
