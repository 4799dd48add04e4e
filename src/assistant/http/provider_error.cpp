#include "assistant/http/provider_error.hpp"

#include "assistant/http/redact.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::assistant::http {

std::string_view kind_word(ProviderErrorKind kind) {
  switch (kind) {
    case ProviderErrorKind::auth: return "auth";
    case ProviderErrorKind::rejected: return "rejected";
    case ProviderErrorKind::not_found: return "not_found";
    case ProviderErrorKind::rate_limited: return "rate_limited";
    case ProviderErrorKind::unavailable: return "unavailable";
    case ProviderErrorKind::timeout: return "timeout";
    case ProviderErrorKind::unreachable: return "unreachable";
    case ProviderErrorKind::cut_off: return "cut_off";
    case ProviderErrorKind::malformed: return "malformed";
  }
  return "malformed";
}

std::string_view sentence(ProviderErrorKind kind) {
  switch (kind) {
    case ProviderErrorKind::auth: return "The provider refused the credentials. Check the API key or cloud sign-in.";
    case ProviderErrorKind::rejected: return "The provider rejected the request. Check the model and provider settings.";
    case ProviderErrorKind::not_found:
      return "The provider could not find the model or endpoint. Check the model and provider settings.";
    case ProviderErrorKind::rate_limited: return "The provider is limiting requests. Wait and try again, or check your quota.";
    case ProviderErrorKind::unavailable: return "The provider is temporarily unavailable. Try again later.";
    case ProviderErrorKind::timeout: return "The provider request timed out. Try again or choose a faster model.";
    case ProviderErrorKind::unreachable: return "The provider could not be reached. Check the connection and endpoint.";
    case ProviderErrorKind::cut_off: return "The provider response was cut off or exceeded the 16 MiB limit.";
    case ProviderErrorKind::malformed: return "The provider returned an invalid response. Try again or choose another model.";
  }
  return "";
}

std::string ProviderError::text() const {
  if (show_message && provider_message) return *provider_message;
  return std::string(sentence(kind));
}

std::string_view ProviderError::code_word() const {
  switch (kind) {
    case ProviderErrorKind::not_found:
    case ProviderErrorKind::rate_limited:
    case ProviderErrorKind::unavailable:
    case ProviderErrorKind::unreachable: return "unavailable";
    case ProviderErrorKind::timeout: return "timeout";
    default: return "operation_failed";
  }
}

std::optional<FailureClass> ProviderError::classify(const void* record) {
  if (record == nullptr) return std::nullopt;
  const auto* p = static_cast<const ProviderError*>(record);
  return FailureClass{p->code_word(), p->exit_status()};
}

std::int32_t ProviderError::exit_status() const {
  const std::string_view w = code_word();
  if (w == "unavailable") return 3;
  if (w == "timeout") return 4;
  return 1;
}

json::Value ProviderError::details() const {
  json::Value out = json::Value::object();
  out["kind"] = std::string(kind_word(kind));
  out["status"] = status ? json::Value(*status) : json::Value(nullptr);
  out["retry_after_s"] = retry_after_s ? json::Value(*retry_after_s) : json::Value(nullptr);
  out["provider_message"] = provider_message ? json::Value(redact_text(scrub::scrubbed(*provider_message), {})) : json::Value(nullptr);
  return out;
}

Error ProviderError::error(ProviderError failure) {
  std::string text = failure.text();
  return Error::with_record(std::move(failure), std::move(text));
}

}  // namespace rudivedava::assistant::http
