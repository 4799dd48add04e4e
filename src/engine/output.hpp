#pragma once
// The capture engine's check of a capture output text, run before a
// capture or schedule is sent to a camera worker.

#include <string_view>

namespace rudivedava::engine {

// Refuses an empty, over-long or control-character output, a network
// address or a file: address, then applies the output-template rules.
void validate_output(std::string_view output);

}  // namespace rudivedava::engine
