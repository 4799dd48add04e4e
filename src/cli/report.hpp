#pragma once
// How a failed command ends: one error code word and exit status for a
// failure's chain of causes, the hint after an "output already exists"
// failure, and the versioned JSON envelopes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::cli {

// Input the user got wrong, told in one sentence: anywhere in a chain it
// makes the failure a usage error.
inline constexpr ErrorCode invalid_input_code{"cli.invalid_input"};
Error invalid_input(std::string message);

// A write to our own standard output or standard error that failed because
// the reader went away. Only this ends a command with status 0: a broken
// pipe to a child or a peer deeper in the chain is an ordinary failure.
inline constexpr ErrorCode own_stream_closed_code{"cli.own_stream_closed"};

struct ErrorCodeWord {
  std::string_view word;
  std::int32_t status;
  bool operator==(const ErrorCodeWord&) const = default;
};

// The code word and exit status of a failure; never fails.
ErrorCodeWord error_code(const Error& failure);
// The exit status of a code word ("usage" 2, "unavailable" 3 ...).
std::int32_t status_of_word(std::string_view word);

// The hint for an "output already exists" failure and the path that was
// asked for, or none for any other failure.
std::optional<std::string> exists_hint(const Error& failure, std::string_view output);

// Writes one compact document and a newline to standard output. A write
// refused because the reader left carries own_stream_closed_code.
void write_json(const json::Value& document);
// Writes text to standard output / standard error, the same way.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// {"error":{"code":…,"details":…,"message":…},"ok":false,"version":1}; no
// details key when details is null.
json::Value error_envelope(std::string_view code, std::string_view message, const json::Value& details);

}  // namespace rudivedava::cli
