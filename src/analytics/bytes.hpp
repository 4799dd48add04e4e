#pragma once
// Byte counts for people, 1024-based: "1.5 KiB", "300.0 MiB", "2.00 GiB".

#include <cstdint>
#include <string>

namespace rudivedava::analytics {

// Below 1 MiB in KiB with one decimal, below 1 GiB in MiB with one decimal,
// otherwise in GiB with two decimals.
std::string human_bytes(std::uint64_t bytes);

}  // namespace rudivedava::analytics
