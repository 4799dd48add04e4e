#pragma once
// One plain sentence for a media source that delivered no first frame,
// read from FFmpeg's own diagnostics.

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::media {

std::optional<std::string> first_line_matching(std::string_view text, std::initializer_list<std::string_view> patterns);
std::string retry_hint(std::uint64_t timeout_ms);
std::uint64_t retry_value(std::uint64_t timeout_ms);

std::optional<Error> explain_native(std::string_view source, std::chrono::nanoseconds wait, std::string_view diagnostic,
                                    bool still_running);
std::optional<Error> explain_network(std::string_view source, std::chrono::nanoseconds open_timeout,
                                     std::string_view diagnostic, const Error& decoder_error);

}  // namespace rudivedava::media
