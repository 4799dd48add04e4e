#pragma once
// Provider texts made safe to store or show: control characters removed,
// the request's own secrets replaced in every form they may come back in,
// addresses and cloud key ids redacted, anything shaped like a credential
// replaced, and the result cut to 300 characters.

#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::assistant::http {

inline constexpr std::size_t kMaxProviderText = 300;

// secrets: longest first.
std::string redact_text(std::string_view text, const std::vector<std::string_view>& secrets);

}  // namespace rudivedava::assistant::http
