#pragma once
// Whether a text reveals one of a request's own secrets, plainly or behind
// layers of escaping (JSON backslash escapes, percent escapes, "+" for a
// space), so that a provider's echo of a key is caught however it came back.

#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::scrub {

// True when a non-empty secret occurs in the text, or, for a text of at
// most 16 MiB holding "%", "+" or a backslash, in one of up to 8 passes of
// unescaping it. Working copies are zeroed before release. Always false for
// an empty list.
bool contains_known_secret(std::string_view text, const std::vector<std::string_view>& secrets);

inline constexpr std::size_t kMaxUnescapedText = 16u << 20;
inline constexpr int kUnescapePasses = 8;

}  // namespace rudivedava::scrub
