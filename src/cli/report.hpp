#pragma once
// How a failed command ends: one error code word and exit status for a
// failure's chain of causes, the hint after an "output already exists"
// failure, and the versioned JSON envelopes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error_code/error_code.hpp"
#include "json/json.hpp"

namespace rudivedava::cli {

// Input the user got wrong, told in one sentence: anywhere in a chain it
// makes the failure a usage error (the classifier knows its code).
using ::rudivedava::error_code::invalid_input_code;
Error invalid_input(std::string message);

// A write to our own standard output or standard error that failed because
// the reader went away. This ends a command with status 0: a broken pipe to
// a child or a peer deeper in the chain is an ordinary failure.
inline constexpr ErrorCode own_stream_closed_code{"cli.own_stream_closed"};
// A request that failed because Ctrl-C shut its temporary session down
// under it (a camera still connecting, say). It too ends the command with
// status 0 and nothing more printed, as every wait in that session ends.
inline constexpr ErrorCode interrupted_code{"cli.interrupted"};

using ErrorCodeWord = FailureClass;

// The code word and exit status of a failure; never fails. The command
// line's name for the one classifier (error_code/error_code.hpp) that tool
// issues use too.
ErrorCodeWord error_code(const Error& failure);
// The exit status of a code word ("usage" 2, "unavailable" 3 ...).
std::int32_t status_of_word(std::string_view word);

// The hint for an "output already exists" failure and the path that was
// asked for, or none for any other failure.
std::optional<std::string> exists_hint(const Error& failure, std::string_view output);

// Writes one compact document and a newline to standard output. A write
// refused because the reader left carries own_stream_closed_code.
void write_json(const json::Value& document);
// Writes text for people to standard output / standard error, the same
// way, with every control character but line feed and tab escaped.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);
// Writes data as it is (a frame, a camera's XML) to standard output.
void write_stdout_bytes(std::string_view bytes);

// What a failed command shows, before it is written: the code word and
// status, the scrubbed message, the envelope's details (null: none), the
// lines for standard error, and whether an assistant task's own report goes
// to standard error first.
struct FailureReport {
  ErrorCodeWord code;
  std::string message;
  json::Value details;
  std::string human;  // every line ends with a newline
  bool task_report = false;
};
FailureReport describe_failure(const Error& failure, const std::optional<std::string>& output);

// Writes the report of a failed command (human lines, or the envelope in
// JSON mode) and returns the exit status. A closed standard output or
// standard error of our own ends with status 0 and no output; a failed
// write of the report itself is ignored.
int report_failure(const Error& failure, bool json, const std::optional<std::string>& output);

// {"error":{"code":…,"details":…,"message":…},"ok":false,"version":1}; no
// details key when details is null.
json::Value error_envelope(std::string_view code, std::string_view message, const json::Value& details);

}  // namespace rudivedava::cli
