#pragma once
// The program's identity, named once: its version and the addresses of its
// website and source repository that help texts, update checks, metadata
// and devices quote.

#include <string_view>

namespace rudivedava::runtime {

inline constexpr std::string_view kVersion = "0.5.0";
inline constexpr std::string_view kWebsite = "https://rudivedava.dev";
inline constexpr std::string_view kRepository = "https://github.com/rudivedava/rudivedava";

}  // namespace rudivedava::runtime
