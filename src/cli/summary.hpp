#pragma once
// Short texts for people built from command results; each returns its text
// and prints nothing.

#include <cstdint>
#include <string>

#include "storage/status.hpp"

namespace rudivedava::cli::summary {

// A length of time: "{}ms" for 0 and anything but whole seconds, otherwise
// hours, minutes and seconds without a day unit (86400000 gives 24h).
std::string duration(std::uint64_t ms);
// Time left until something is due: "now" below one second, else "in " and
// the whole seconds as a duration.
std::string due_in(std::uint64_t ms);

// The quota lines of `storage`, `storage status` and `storage configure`
// (`saved`).
std::string storage(const storage::QuotaStatus& quota, bool saved);

}  // namespace rudivedava::cli::summary
