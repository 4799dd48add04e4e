#pragma once
// The one reading and writing of the durations people and models type into
// tool arguments, plan cards and task sheets: several units may be combined
// ("1h30m"), written as words ("1 hour 30 minutes"), in any case and with
// blanks between the parts; each amount is converted by the schedules'
// parser, so both agree on its value. From 1 ms to ten years of 365.25
// days.

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::tools {

// The milliseconds, or a sentence for people that names no field.
Result<std::uint64_t, std::string> parse_duration_field(std::string_view text);

// The canonical text: every unit from days to milliseconds that has a
// count, without separators ("1h30m", "1m30s500ms"); "0s" for 0.
std::string format_duration_field(std::uint64_t ms);

}  // namespace rudivedava::tools
