#pragma once
// Instants as the saved files write them: UTC to the second,
// "YYYY-MM-DDTHH:MM:SSZ".

#include <chrono>
#include <string>

namespace rudivedava::sys {

// The instant, its fraction of a second dropped.
std::string utc_timestamp(std::chrono::system_clock::time_point at);
// The current instant.
std::string utc_timestamp_now();

}  // namespace rudivedava::sys
