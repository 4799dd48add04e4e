#pragma once
// The rules of an operation that writes its image to the caller's standard
// output (an output of "-"), each stated once: what such a capture may ask
// for, which the capture row's check applies (and the command line, in its
// own words, before it builds the operation), and that a session in another
// process cannot reach the caller's standard output, which the doors to such
// a session apply.

#include <cstdint>
#include <optional>
#include <string>

namespace rudivedava::session {

class SessionCommand;

// A capture to standard output takes no destination ("stdout output cannot
// use a destination") and one frame ("stdout supports one frame only").
// The capture row refuses the destination before its other checks and the
// count after them.
void check_standard_output(std::uint32_t count, const std::optional<std::string>& destination);
void check_standard_output_destination(const std::optional<std::string>& destination);

// "remote captures require an output file" for an operation that writes
// the caller's standard output.
void refuse_standard_output_elsewhere(const SessionCommand& command);

}  // namespace rudivedava::session
